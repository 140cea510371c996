#pragma once
// The one window of Quenlix. It owns the Workspace, the controls and every
// handler; a handler runs its command on the Workspace, shows a failure in a
// message box, and then shows what the Workspace holds. The controls carry
// their design names as object names (Command1, Label2, Text1, mflo, ...).

#include <cstdint>
#include <functional>
#include <memory>

#include <QMainWindow>

#include "ui/CommonDialog.h"
#include "ui/ExternalViewer.h"
#include "ui/FileDrop.h"
#include "workspace/Workspace.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace quenlix::ui {

class AutoSizeLabel;
class ClientArea;
class LongTextView;
class ProgressShape;
class SizeLabel;

class Form1 : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 390;
    static constexpr int kClientHeight = 356;

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Shows a failure to the user; a message box unless replaced (tests
    // collect the messages instead).
    using Reporter = std::function<void(const QString& message)>;
    void SetReporter(Reporter reporter) { reporter_ = std::move(reporter); }

    // The threads the commands run on (0: the engines' own rule), settled
    // once by the program's start.
    void SetThreads(unsigned threads);

    CommonDialog& CommonDialog1() { return commonDialog1_; }
    CommonDialog& CommonDialog2() { return commonDialog2_; }
    CommonDialog& CommonDialog3() { return commonDialog3_; }
    ExternalViewer& Viewer() { return viewer_; }
    // The window surface that "Spectral" draws on.
    const QImage& SurfaceImage() const;

    // --- the handlers of the window's events ---
    void Form_Load();
    void Form_Activate();
    void Command1_Click();   // "File-DNA Translate"
    void Command2_Click();   // "Clear"
    void Command3_Click();   // "DNA-file Translate"
    void Command4_Click();   // "Make protein"
    void Command5_Click();   // "DNA-RNA Translate"
    void Command6_Click();   // "Analysis"
    void Command7_Click();   // "L/E DNA"
    void Command8_Click();   // "Look File"
    void Command9_Click();   // "Spectral"
    void Command10_Click();  // "Edit File"
    void mfile_Click();
    void mfnew_Click();
    void mflo_Click();
    void mexit_Click();
    void mdna_Click();
    void mdne_Click();
    void mdlo_Click();
    void nrn_Click();
    void rlo_Click();

protected:
    void changeEvent(QEvent* event) override;
    // A file dropped on the window loads as File > Load or DNA > Load would.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildWindow();
    void BuildControls();
    void BuildFrame();
    void BuildMenus();
    void SetTabOrder();

    void Run(const std::function<void(Workspace&)>& command);
    void OpenViewer(ViewerKind kind, const FileChooser& chooser);
    void LoadDropped(const DropRequest& request);
    void ShowWorkspace();
    void ShowText1();
    void Report(const QString& message);

    CommonDialog commonDialog1_;
    CommonDialog commonDialog2_;
    CommonDialog commonDialog3_;
    ExternalViewer viewer_;
    Reporter reporter_;

    ClientArea* client_ = nullptr;
    ProgressShape* Shape1_ = nullptr;
    QPushButton* Command1_ = nullptr;
    QPushButton* Command3_ = nullptr;
    QPushButton* Command5_ = nullptr;
    AutoSizeLabel* Label2_ = nullptr;
    AutoSizeLabel* Label4_ = nullptr;
    AutoSizeLabel* Label8_ = nullptr;
    SizeLabel* Label5_ = nullptr;
    SizeLabel* Label6_ = nullptr;
    SizeLabel* Label9_ = nullptr;
    LongTextView* Text1_ = nullptr;

    // Created once Shape1 stands; destroyed before the controls, closing
    // every channel still open.
    std::unique_ptr<Workspace> ws_;
    std::uint64_t shownText1Revision_ = 0;
};

}  // namespace quenlix::ui
