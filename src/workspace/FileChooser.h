#pragma once
// A slot's file chooser. The commands rely only on this: after ShowOpen,
// FileName holds the full path of the chosen file and FileTitle its name
// without folder; after a cancel both hold what they held before.
//
// Decided here for the whole program:
//  - Choosing a file makes its folder the program's current folder, as the
//    classic open dialog did, so the bare names that the translations write
//    land beside the file chosen, and the viewers' bare names find them.
//  - Setting FileName from the program also sets FileTitle to the name's
//    last component, so a later cancelled Load names the file it reopens.
//  - InitDir is never set: it stays the empty text.

#include <optional>
#include <string>

namespace quenlix {

class FileChooser {
public:
    virtual ~FileChooser() = default;

    void ShowOpen();

    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& fileName);
    const std::string& FileTitle() const { return fileTitle_; }
    const std::string& InitDir() const { return initDir_; }
    const std::string& Filter() const { return filter_; }
    void SetFilter(const std::string& filter) { filter_ = filter; }

    // What a failed command puts back.
    struct State {
        std::string fileName;
        std::string fileTitle;
    };
    State Save() const { return {fileName_, fileTitle_}; }
    void Restore(const State& state) {
        fileName_ = state.fileName;
        fileTitle_ = state.fileTitle;
    }

protected:
    // Asks the user for a file; nothing means the dialog was cancelled.
    virtual std::optional<std::string> AskForFile() = 0;

private:
    std::string fileName_;
    std::string fileTitle_;
    std::string initDir_;
    std::string filter_;
};

// The last component of a path: "photo.jpg" for "/data/photo.jpg".
std::string LastPathComponent(const std::string& path);

}  // namespace quenlix
