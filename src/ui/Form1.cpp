#include "ui/Form1.h"

#include <QAction>
#include <QDropEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "codec/DnaToFile.h"
#include "codec/FileToDna.h"
#include "tools/ByteSpectrum.h"
#include "tools/ProteinTranslation.h"
#include "tools/RnaTranscription.h"
#include "ui/Artwork.h"
#include "ui/Controls.h"
#include "ui/LongTextView.h"
#include "ui/ReplaceQuestion.h"
#include "workspace/CommandRunner.h"
#include "workspace/SlotCommands.h"

namespace quenlix::ui {

namespace {

// Colours as the design gives them, &H00BBGGRR&.
QColor DesignColour(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// DejaVu Sans stands in for "MS Sans Serif" and "Arial": it is on every
// desktop that Quenlix runs on and holds the Cyrillic letters of the
// amino-acid labels and of Russian file names. It is wider than the bitmap
// MS Sans Serif, so its stand-ins are one point smaller than the design
// size; that keeps the title "DNA  file:" clear of the name beside it.
const QString kSubstituteFace = QStringLiteral("DejaVu Sans");
constexpr double kWindowFontPoints = 8.0;  // small enough for captions on 17-pixel buttons
constexpr double kSansSerifShrink = 1.0;

QFont SubstituteFont(double points) {
    QFont font(kSubstituteFace);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont SlotTitleFont() { return SubstituteFont(12.0 - kSansSerifShrink); }  // "MS Sans Serif" 12 pt
QFont FileNameFont() { return SubstituteFont(13.5 - kSansSerifShrink); }   // "MS Sans Serif" 13.5 pt
QFont InformationFont() { return SubstituteFont(8.25); }                     // "Arial" 8.25 pt

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const QRect& rect, bool enabled) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(rect);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

SizeLabel* MakeSizeLabel(QWidget* parent, const char* name, const QRect& rect) {
    auto* label = new SizeLabel(parent, rect);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

AutoSizeLabel* MakeAutoSizeLabel(QWidget* parent, const char* name, const QRect& design, const QFont& font,
                                 const QString& caption = {}) {
    auto* label = new AutoSizeLabel(parent, design);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->SetCaption(caption);
    return label;
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption, bool enabled,
                 const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(QString::fromUtf8(caption));
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    item->setEnabled(enabled);
    return item;
}

QMenu* AddMenu(QMenuBar* bar, const char* name, const char* caption) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent), commonDialog1_(this), commonDialog2_(this), commonDialog3_(this) {
    reporter_ = [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); };
    BuildWindow();
    BuildControls();
    BuildMenus();
    SetTabOrder();
    ws_ = std::make_unique<Workspace>(commonDialog1_, commonDialog2_, commonDialog3_, *Shape1_);
    ws_->AskToReplace = [this](const std::string& path) { return ReplaceQuestion::Ask(this, path); };
    // Text1 takes each new text at once: the chain it may show is the
    // Workspace's own, which Make protein empties Text1 before rebuilding.
    ws_->Text1Changed = [this] { ShowText1(); };
    commonDialog2_.SetFilter("Файлы Днк (*.DNA  *.DNT)|*.DNA;*.DNT|");
    commonDialog3_.SetFilter("Файлы иРНК (*.RNA) |*.RNA|");
    ShowWorkspace();
    Form_Load();
}

void Form1::SetThreads(unsigned threads) {
    ws_->EngineThreads = threads;
}

Form1::~Form1() {
    // Text1 may show the Workspace's chain, which goes with the Workspace.
    ws_->Text1Changed = nullptr;
    Text1_->SetText(nullptr);
}

const QImage& Form1::SurfaceImage() const {
    return client_->SurfaceImage();
}

void Form1::BuildWindow() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quenlix"));
    setWindowIcon(QIcon(QPixmap::fromImage(IconImage())));
    QFont font = SubstituteFont(kWindowFontPoints);
    setFont(font);
    setAttribute(Qt::WA_WindowPropagation);  // menus and message boxes share the font
    // A fixed border: minimize and close, no maximize, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);
}

// Qt stacks a widget above the siblings created before it, so the controls
// are made from the bottom of the stack up: Shape3 first, Command10 last.
void Form1::BuildControls() {
    const int chartRight = 432 + 289;  // the right edge of Shape2, beyond the visible area
    client_ = new ClientArea(this, QSize(kClientWidth, kClientHeight), QSize(chartRight, kClientHeight));
    client_->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client_);

    auto* shape3 = new BoxShape(client_, QRect(328, 16, 35, 35), Qt::black, Qt::black, BoxShape::Corners::Square);
    shape3->setObjectName(QStringLiteral("Shape3"));

    Shape1_ = new ProgressShape(client_, QRect(10, 0, 1, 9), DesignColour(0x00FF0000), DesignColour(0x00C00000));
    Shape1_->setObjectName(QStringLiteral("Shape1"));

    auto* line1 = new LineShape(client_, QPoint(8, 11), QPoint(376, 11));
    line1->setObjectName(QStringLiteral("Line1"));

    MakeAutoSizeLabel(client_, "L", QRect(8, 24, 313, 14), InformationFont(),
                      QStringLiteral("Quenlix keeps any file as a DNA text, and brings it back."));

    auto* label10 = new QLabel(QStringLiteral("Load a file, translate it to DNA, and restore it."), client_);
    label10->setObjectName(QStringLiteral("Label10"));
    label10->setTextFormat(Qt::PlainText);
    label10->setGeometry(8, 40, 297, 17);
    SetTextColour(label10, DesignColour(0x00FF0000));

    auto* shape2 = new BoxShape(client_, QRect(432, 0, 289, 105), Qt::black, DesignColour(0x0000C000),
                                BoxShape::Corners::Rounded);
    shape2->setObjectName(QStringLiteral("Shape2"));

    auto* image1 = new QLabel(client_);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setGeometry(328, 16, 35, 35);
    image1->setScaledContents(true);  // the 91 x 91 picture, stretched to fill
    image1->setPixmap(QPixmap::fromImage(HelixPicture()));

    BuildFrame();

    // Text1 takes the focus with Tab, so the keyboard alone can select and
    // copy the DNA text or the chain; the focus therefore starts on Text1
    // while "File-DNA Translate" is disabled.
    // It is a view of our own rather than a QPlainTextEdit, which would lay
    // out a chain of a hundred million characters as one paragraph before
    // showing any of it: this one lays out only what it shows, and borrows the
    // Workspace's text instead of copying it. It is read-only, wraps at the
    // right edge, has its vertical scroll bar always on, and lets Tab move on.
    Text1_ = new LongTextView(client_);
    Text1_->setObjectName(QStringLiteral("Text1"));
    Text1_->setGeometry(8, 216, 377, 131);
    Text1_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    struct Column {
        const char* name;
        const char* caption;
        int top;
        bool enabled;
        void (Form1::*handler)();
    };
    const Column column[] = {
        {"Command7", "L/E DNA", 104, true, &Form1::Command7_Click},
        {"Command8", "Look File", 128, true, &Form1::Command8_Click},
        {"Command6", "Analysis", 80, false, &Form1::Command6_Click},
        {"Command9", "Spectral", 56, false, &Form1::Command9_Click},
        {"Command10", "Edit File", 152, true, &Form1::Command10_Click},
    };
    for (const Column& button : column) {
        QPushButton* made = MakeButton(client_, button.name, button.caption, QRect(312, button.top, 73, 17),
                                       button.enabled);
        connect(made, &QPushButton::clicked, this, button.handler);
    }
}

void Form1::BuildFrame() {
    auto* frame1 = new QFrame(client_);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame1->setGeometry(8, 56, 297, 153);

    // The slot rows, bottom of the stack first: each size label lies above
    // the name in its row.
    Label2_ = MakeAutoSizeLabel(frame1, "Label2", QRect(80, 16, 5, 24), FileNameFont());
    SetTextColour(Label2_, DesignColour(0x000000C0));
    MakeAutoSizeLabel(frame1, "Label1", QRect(8, 16, 29, 20), SlotTitleFont(), QStringLiteral("File:"));
    MakeAutoSizeLabel(frame1, "Label3", QRect(8, 40, 66, 20), SlotTitleFont(), QStringLiteral("DNA  file:"));
    Label4_ = MakeAutoSizeLabel(frame1, "Label4", QRect(80, 40, 5, 24), FileNameFont());
    SetTextColour(Label4_, DesignColour(0x00004000));
    Label5_ = MakeSizeLabel(frame1, "Label5", QRect(232, 24, 57, 17));
    Label6_ = MakeSizeLabel(frame1, "Label6", QRect(232, 48, 49, 17));
    AutoSizeLabel* label7 =
        MakeAutoSizeLabel(frame1, "Label7", QRect(8, 64, 66, 20), SlotTitleFont(), QStringLiteral("RNA  file:"));
    label7->setEnabled(false);
    Label8_ = MakeAutoSizeLabel(frame1, "Label8", QRect(80, 64, 5, 24), FileNameFont());
    SetTextColour(Label8_, DesignColour(0x00800000));
    Label9_ = MakeSizeLabel(frame1, "Label9", QRect(232, 72, 49, 17));

    Command1_ = MakeButton(frame1, "Command1", "File-DNA Translate", QRect(8, 96, 129, 17), false);
    connect(Command1_, &QPushButton::clicked, this, &Form1::Command1_Click);

    auto* text2 = new QLineEdit(frame1);  // read and written by nothing
    text2->setObjectName(QStringLiteral("Text2"));
    text2->setGeometry(144, 128, 121, 19);
    text2->installEventFilter(new FileDropPassThrough(text2));  // a dropped file loads, its address is not typed

    QPushButton* command2 = MakeButton(frame1, "Command2", "Clear", QRect(8, 130, 129, 17), true);
    connect(command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    Command3_ = MakeButton(frame1, "Command3", "DNA-file Translate", QRect(8, 113, 129, 17), false);
    connect(Command3_, &QPushButton::clicked, this, &Form1::Command3_Click);
    QPushButton* command4 = MakeButton(frame1, "Command4", "Make protein", QRect(144, 96, 121, 17), false);
    connect(command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    Command5_ = MakeButton(frame1, "Command5", "DNA-RNA Translate", QRect(144, 113, 121, 17), false);
    connect(Command5_, &QPushButton::clicked, this, &Form1::Command5_Click);
}

void Form1::BuildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* mfile = AddMenu(bar, "mfile", "File");
    connect(mfile, &QMenu::aboutToShow, this, &Form1::mfile_Click);
    connect(AddItem(mfile, "mfnew", "New", false, QKeySequence(Qt::CTRL | Qt::Key_N)), &QAction::triggered, this,
            &Form1::mfnew_Click);
    connect(AddItem(mfile, "mflo", "Load", true, QKeySequence(Qt::CTRL | Qt::Key_O)), &QAction::triggered, this,
            &Form1::mflo_Click);
    AddItem(mfile, "mfsa", "Save", false, QKeySequence(Qt::CTRL | Qt::Key_S));
    mfile->addSeparator()->setObjectName(QStringLiteral("mfr"));
    connect(AddItem(mfile, "mexit", "Exit", true, QKeySequence(Qt::CTRL | Qt::Key_Q)), &QAction::triggered, this,
            &Form1::mexit_Click);

    QMenu* mdna = AddMenu(bar, "mdna", "DNA");
    connect(mdna, &QMenu::aboutToShow, this, &Form1::mdna_Click);
    connect(AddItem(mdna, "mdne", "New DNA", false), &QAction::triggered, this, &Form1::mdne_Click);
    connect(AddItem(mdna, "mdlo", "Load", true), &QAction::triggered, this, &Form1::mdlo_Click);
    AddItem(mdna, "msda", "Save", false);

    // The title is greyed and its drop-down never opens; its items are
    // enabled all the same.
    QMenu* mrna = AddMenu(bar, "MRNA", "RNA");
    mrna->menuAction()->setEnabled(false);
    connect(AddItem(mrna, "nrn", "New RNA", true), &QAction::triggered, this, &Form1::nrn_Click);
    connect(AddItem(mrna, "rlo", "Load", true), &QAction::triggered, this, &Form1::rlo_Click);
    AddItem(mrna, "rsa", "Save", true);
}

void Form1::SetTabOrder() {
    const char* order[] = {"Command1", "Text1",    "Text2",    "Command2", "Command3",  "Command4",
                           "Command5", "Command7", "Command8", "Command6", "Command9", "Command10"};
    QWidget* previous = nullptr;
    for (const char* name : order) {
        auto* widget = findChild<QWidget*>(QString::fromLatin1(name));
        if (previous != nullptr) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        Form_Activate();
    }
}

// --- running commands ---

void Form1::Run(const std::function<void(Workspace&)>& command) {
    if (const std::optional<std::string> failure = RunCommand(*ws_, command)) {
        Report(QString::fromStdString(*failure));
    }
    ShowWorkspace();
}

void Form1::OpenViewer(ViewerKind kind, const FileChooser& chooser) {
    if (const std::optional<QString> failure = viewer_.Open(kind, chooser.FileName())) {
        Report(*failure);
    }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (CarriesFiles(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
    if (CarriesFiles(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void Form1::dropEvent(QDropEvent* event) {
    if (!CarriesFiles(*event->mimeData())) {
        return;
    }
    event->acceptProposedAction();
    // The load, and any message box, run once the drop has returned, so
    // the program the file came from is not kept waiting for its answer.
    QMetaObject::invokeMethod(
        this, [this, request = ReadDrop(*event->mimeData(), commonDialog2_)] { LoadDropped(request); },
        Qt::QueuedConnection);
}

void Form1::LoadDropped(const DropRequest& request) {
    switch (request.action) {
    case DropRequest::Action::LoadFile:
        commonDialog1_.AnswerNextWith(request.path);
        mflo_Click();
        break;
    case DropRequest::Action::LoadDna:
        commonDialog2_.AnswerNextWith(request.path);
        mdlo_Click();
        break;
    case DropRequest::Action::Refuse:
        Report(request.message);
        break;
    }
}

void Form1::Report(const QString& message) {
    reporter_(message);
}

void Form1::ShowWorkspace() {
    const auto decode = [](const std::string& text) { return QString::fromStdString(text); };
    Label2_->SetCaption(decode(ws_->FileSlot().Name));
    Label4_->SetCaption(decode(ws_->DnaSlot().Name));
    Label8_->SetCaption(decode(ws_->RnaSlot().Name));
    Label5_->SetCaption(decode(ws_->FileSlot().Size));
    Label6_->SetCaption(decode(ws_->DnaSlot().Size));
    Label9_->SetCaption(decode(ws_->RnaSlot().Size));
    Command1_->setEnabled(ws_->Command1Enabled);
    Command3_->setEnabled(ws_->Command3Enabled);
    Command5_->setEnabled(ws_->Command5Enabled);
    ShowText1();
}

// Only a new text is put into Text1, which then starts again at its top
// with nothing selected; other commands leave its scrolling and its
// selection as the user left them.
void Form1::ShowText1() {
    if (ws_->Text1Revision() != shownText1Revision_) {
        Text1_->SetText(ws_->SharedText1());
        shownText1Revision_ = ws_->Text1Revision();
    }
}

// --- the handlers ---

void Form1::Form_Load() {}
void Form1::Form_Activate() {}
void Form1::mfile_Click() {}  // the drop-down opens by itself
void Form1::mdna_Click() {}

void Form1::Command1_Click() { Run(codec::TranslateFileToDna); }
void Form1::Command2_Click() { Run(ClearSlots); }
void Form1::Command3_Click() { Run(codec::TranslateDnaToFile); }
void Form1::Command4_Click() { Run(tools::MakeProtein); }
void Form1::Command5_Click() { Run(tools::TranscribeDnaToRna); }
void Form1::Command6_Click() { Run(tools::AnalyseBytes); }
void Form1::Command9_Click() {
    Run([this](Workspace& ws) { tools::DrawSpectrum(ws, *client_); });
}

void Form1::Command7_Click() { OpenViewer(ViewerKind::EditDna, commonDialog2_); }
void Form1::Command8_Click() { OpenViewer(ViewerKind::LookFile, commonDialog1_); }
void Form1::Command10_Click() { OpenViewer(ViewerKind::EditFile, commonDialog1_); }

void Form1::mfnew_Click() { Run([](Workspace& ws) { NewSlot(ws, SlotId::File); }); }
void Form1::mflo_Click() { Run([](Workspace& ws) { LoadSlot(ws, SlotId::File); }); }
void Form1::mdne_Click() { Run([](Workspace& ws) { NewSlot(ws, SlotId::Dna); }); }
void Form1::mdlo_Click() { Run([](Workspace& ws) { LoadSlot(ws, SlotId::Dna); }); }
void Form1::nrn_Click() { Run([](Workspace& ws) { NewSlot(ws, SlotId::Rna); }); }
void Form1::rlo_Click() { Run([](Workspace& ws) { LoadSlot(ws, SlotId::Rna); }); }

// Closing the last window ends the event loop; the Workspace then closes
// the open channels as the window goes. Nothing is asked or saved.
void Form1::mexit_Click() { close(); }

}  // namespace quenlix::ui
