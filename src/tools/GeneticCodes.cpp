/*
 * Keeps the genetic codes as a table fixed at compile time and answers questions about it by plain
 * search. A codon is known by its place in two parallel strings of 64 marks, one for the amino
 * acids and one for the starts, so a single index reads both. That index is a number of three
 * base-4 digits, with T as 0, C as 1, A as 2 and G as 3, and the conversion from letters to it
 * lives here as well. What the lookups hand out points into the table, which lasts as long as the
 * program, so callers own nothing and free nothing.
 */
#include "tools/GeneticCodes.h"

#include <algorithm>
#include <array>

namespace quenlix::tools {

namespace {

// Copied line for line from NCBI's "The Genetic Codes" (taxonomy browser,
// tgencodes): AAs and Starts of each code. Codes 15 and 32 are kept, as
// NCBI still lists them in its data file.
constexpr std::array<GeneticCode, 27> kCodes = {{
    {1, "Standard",
     "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**--*----M---------------M----------------------------"},
    {2, "Vertebrate Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG",
     "----------**--------------------MMMM----------**---M------------"},
    {3, "Yeast Mitochondrial",
     "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**----------------------MM---------------M------------"},
    {4, "Mold Mitochondrial; Protozoan Mitochondrial; Coelenterate Mitochondrial; Mycoplasma; Spiroplasma",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--MM------**-------M------------MMMM---------------M------------"},
    {5, "Invertebrate Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG",
     "---M------**--------------------MMMM---------------M------------"},
    {6, "Ciliate Nuclear; Dasycladacean Nuclear; Hexamita Nuclear",
     "FFLLSSSSYYQQCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------*--------------------M----------------------------"},
    {9, "Echinoderm Mitochondrial; Flatworm Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "----------**-----------------------M---------------M------------"},
    {10, "Euplotid Nuclear",
     "FFLLSSSSYY**CCCWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**-----------------------M----------------------------"},
    {11, "Bacterial, Archaeal and Plant Plastid",
     "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**--*----M------------MMMM---------------M------------"},
    {12, "Alternative Yeast Nuclear",
     "FFLLSSSSYY**CC*WLLLSPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**--*----M---------------M----------------------------"},
    {13, "Ascidian Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG",
     "---M------**----------------------MM---------------M------------"},
    {14, "Alternative Flatworm Mitochondrial",
     "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------*-----------------------M----------------------------"},
    {15, "Blepharisma Macronuclear",
     "FFLLSSSSYY*QCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------*---*--------------------M----------------------------"},
    {16, "Chlorophycean Mitochondrial",
     "FFLLSSSSYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------*---*--------------------M----------------------------"},
    {21, "Trematode Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "----------**-----------------------M---------------M------------"},
    {22, "Scenedesmus obliquus Mitochondrial",
     "FFLLSS*SYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "------*---*---*--------------------M----------------------------"},
    {23, "Thraustochytrium Mitochondrial",
     "FF*LSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--*-------**--*-----------------M--M---------------M------------"},
    {24, "Rhabdopleuridae Mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSSKVVVVAAAADDEEGGGG",
     "---M------**-------M---------------M---------------M------------"},
    {25, "Candidate Division SR1 and Gracilibacteria",
     "FFLLSSSSYY**CCGWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**-----------------------M---------------M------------"},
    {26, "Pachysolen tannophilus Nuclear",
     "FFLLSSSSYY**CC*WLLLAPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**--*----M---------------M----------------------------"},
    {27, "Karyorelict Nuclear",
     "FFLLSSSSYYQQCCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------*--------------------M----------------------------"},
    {28, "Condylostoma Nuclear",
     "FFLLSSSSYYQQCCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**--*--------------------M----------------------------"},
    {29, "Mesodinium Nuclear",
     "FFLLSSSSYYYYCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------*--------------------M----------------------------"},
    {30, "Peritrich Nuclear",
     "FFLLSSSSYYEECC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------*--------------------M----------------------------"},
    {31, "Blastocrithidia Nuclear",
     "FFLLSSSSYYEECCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**-----------------------M----------------------------"},
    {32, "Balanophoraceae Plastid",
     "FFLLSSSSYY*WCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------*---*----M------------MMMM---------------M------------"},
    {33, "Cephalodiscidae Mitochondrial",
     "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSSKVVVVAAAADDEEGGGG",
     "---M-------*-------M---------------M---------------M------------"},
}};

// Runs in the compiler, through the assertion below. The array's length is fixed at 27, so if a
// row were taken out without lowering that number, the last entry would be filled with empty
// strings, which fail the size test too. Only lengths are checked: a wrong letter or a repeated
// number in a row still compiles.
constexpr bool EveryCodeIsWhole() {
    for (const GeneticCode& code : kCodes) {
        if (code.aminoAcids.size() != 64 || code.starts.size() != 64) {
            return false;
        }
    }
    return true;
}
// Readers of the table index both strings with values from 0 to 63 and test no bounds, so a string
// one mark short has to break the build here.
static_assert(EveryCodeIsWhole(), "a genetic code has 64 amino acids and 64 start marks");

}  // namespace

// The span views the table itself and copies nothing. It stays valid for the whole run.
std::span<const GeneticCode> GeneticCodes() {
    return kCodes;
}

// The numbers have gaps, so a number is no index into the table: code 9 stands at index 6, right
// behind code 6. Hence the search by id.
const GeneticCode* FindGeneticCode(int id) {
    const auto found = std::find_if(kCodes.begin(), kCodes.end(), [id](const GeneticCode& code) { return code.id == id; });
    // The result points at the entry in the table and may be kept. Callers have to test it for
    // nullptr before they use it.
    return found == kCodes.end() ? nullptr : &*found;
}

// Compares the two strings mark by mark. In code 27 the codon TGA, index 14, has '*' in the start
// line but 'W' among the amino acids, so the answer is true. In code 1 the stops at 10, 11 and 14
// are '*' in both strings, so it is false.
bool HasStopsThatAlsoCode(const GeneticCode& code) {
    // The bound comes from the start line alone, so a code that is not from this table needs an
    // amino-acid string at least as long.
    for (std::size_t i = 0; i < code.starts.size(); ++i) {
        if (code.starts[i] == '*' && code.aminoAcids[i] != '*') {
            return true;
        }
    }
    return false;
}

// Takes the letters as base-4 digits, the first one weighing most. ATG has the digits 2, 0 and 3,
// so the index grows from 2 to 8 to 35, where the standard code has 'M' in both strings.
int TcagIndex(std::string_view codon) {
    // Without this test a text of another length would pass for a codon: "TT" would give 0, the
    // index of TTT, and "GGGG" would give 255, far outside the tables.
    if (codon.size() != 3) {
        return -1;
    }
    int index = 0;
    for (const char letter : codon) {
        // A letter's place in "TCAG" is its digit, so the order of these four letters must match
        // the order of the tables. Lower case, U and the ambiguity codes are not found and give
        // -1.
        const std::size_t digit = std::string_view("TCAG").find(letter);
        if (digit == std::string_view::npos) {
            return -1;
        }
        index = index * 4 + static_cast<int>(digit);
    }
    return index;
}

}  // namespace quenlix::tools
