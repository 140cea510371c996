#include "pool/ReadSource.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <htslib/kseq.h>

// kseq.h streams FASTA and FASTQ records (and plain lines through its
// stream reader) over zlib, which reads gzip and plain files alike.
KSEQ_INIT(gzFile, gzread)

namespace quenlix::pool {

struct ReadSource::State {
    gzFile file = nullptr;
    kseq_t* records = nullptr;
    bool lines = false;
    kstring_t line{0, 0, nullptr};
    std::string path;
};

ReadSource::ReadSource(const std::string& path) : state_(std::make_unique<State>()) {
    state_->path = path;
    const int fd = path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    state_->file = gzdopen(fd, "rb");
    if (state_->file == nullptr) {
        close(fd);
        throw std::runtime_error("cannot read it");
    }
    gzbuffer(state_->file, 1 << 17);
    int first = gzgetc(state_->file);
    while (first == '\n' || first == '\r' || first == ' ') first = gzgetc(state_->file);
    if (first >= 0) gzungetc(first, state_->file);
    state_->lines = first != '>' && first != '@';
    state_->records = kseq_init(state_->file);
}

ReadSource::~ReadSource() {
    kseq_destroy(state_->records);
    free(state_->line.s);
    gzclose(state_->file);
}

bool ReadSource::Next(std::string_view& sequence) {
    if (!state_->lines) {
        const int length = kseq_read(state_->records);
        if (length == -1) return false;
        if (length < -1) throw std::runtime_error(length == -2 ? "a FASTQ record's quality does not match its sequence" : "the file cannot be read");
        sequence = std::string_view(state_->records->seq.s, state_->records->seq.l);
        return true;
    }
    for (;;) {
        int delimiter = 0;
        if (ks_getuntil(state_->records->f, KS_SEP_LINE, &state_->line, &delimiter) < 0) return false;
        std::string_view text(state_->line.s, state_->line.l);
        if (const std::size_t tab = text.find('\t'); tab != std::string_view::npos) {
            text.remove_prefix(tab + 1);
            text = text.substr(0, text.find('\t'));
        }
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
        if (!text.empty()) {
            sequence = text;
            return true;
        }
    }
}

}  // namespace quenlix::pool
