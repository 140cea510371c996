#include "tools/RnaTranscription.h"

#include <algorithm>

#include "engine/AlignedBuffer.h"
#include "engine/Engines.h"
#include "letters/SequenceCode.h"
#include "workspace/GroupLoop.h"

namespace quenlix::tools {

namespace {

// The transcript written in place into the RNA file. Where the DNA text held
// no letter, a position inside the file's old extent keeps its byte: each
// run of positions up to a letter is read, the letters are laid over it and
// it is written back whole. Past the old end nothing needs reading, and the
// positions passed over before a later letter are the channel's gap, which
// holds zeros. The file is never shortened.
class RnaFileSink : public engine::TranscriptSink {
public:
    explicit RnaFileSink(Channel& rna) : rna_(rna), oldLength_(rna.Length()) {}

    void Skip(std::uint64_t count) override { position_ += static_cast<std::int64_t>(count); }

    void Put(char* letters, std::size_t count) override {
        const std::int64_t offset = position_ - 1;
        if (offset < oldLength_) {
            const auto kept = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                                                               oldLength_ - offset));
            if (old_.size() < kept) {
                old_ = engine::AlignedBuffer(kept);
            }
            rna_.Read(position_, old_.data(), kept);
            for (std::size_t i = 0; i < kept; ++i) {
                letters[i] = letters[i] != 0 ? letters[i] : old_.data()[i];
            }
        }
        rna_.Write(position_, letters, count);
        position_ += static_cast<std::int64_t>(count);
    }

private:
    Channel& rna_;
    std::int64_t oldLength_;
    std::int64_t position_ = 1;
    engine::AlignedBuffer old_;
};

}  // namespace

void TranscribeDnaToRna(Workspace& ws) {
    ws.Cells[2].assign(1, ' ');
    Channel& dna = RequireOpenChannel(ws, SlotId::Dna);
    Channel& rna = RequireOpenChannel(ws, SlotId::Rna);
    ws.SourceLength = dna.Length();
    ws.Meter.Start(ws.SourceLength);
    ChannelSource letters(dna, 1, ws.SourceLength);
    RnaFileSink transcript(rna);
    engine::Transcribe(letters, transcript, MeterSteps(ws, 1, 1), ChannelBlocks(ws));
    if (ws.SourceLength > 0) {
        // The cell ends as the last position leaves it: its RNA letter, or
        // the byte read when it held no DNA letter.
        const char last = letters.LastByte();
        const char complement = kRnaLetterOf[static_cast<unsigned char>(last)];
        ws.Cells[2].assign(1, complement != 0 ? complement : last);
    }
    ws.RnaSlot().Size = SizeText(rna.Length());
    ws.Meter.Finish();
}

}  // namespace quenlix::tools
