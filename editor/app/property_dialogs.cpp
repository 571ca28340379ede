/*
 * Turns a list of bindings, each tying a labelled control to its data, into a modal form, and on
 * OK moves the values back. A derived constructor adds its bindings, calls Build to create the
 * controls, then sets afterWrite. bindings_, controls_, shownTexts_ and acceptedTexts_ run in
 * parallel, so one index means the same row in all four. OK goes through accept to TryAccept,
 * which checks every row before it writes the first one, then runs afterWrite. FitTo chooses
 * columns and scrolling for a screen, at the end of Build and again when the dialog is shown.
 */
#include "property_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <limits>
#include <map>

#include "dialog_exchange.h"
#include "message_box.h"
#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"

namespace norvale {

// The form stays empty until the derived constructor has added its bindings and called Build.
// element_ is a reference, so the element must outlive the dialog.
PropertyDialog::PropertyDialog(QWidget* parent, NVElement& element, const QString& title)
    : QDialog(parent), element_(element) {
  setWindowTitle(title);
  setModal(true);
}

// Keeps the address of value, not a copy: Build reads through it and TryAccept writes through it,
// so the variable must stay in place while the dialog lives. With ranged left false, any number
// that parses is accepted.
void PropertyDialog::AddNumber(int id, const QString& label, double& value, const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kNumber;
  b.label = label;
  b.group = group;
  b.number = &value;
  bindings_.push_back(b);
}

// Both bounds are inclusive: with 0 and 2, a typed 0 or 2 passes and 2.1 is refused.
void PropertyDialog::AddRangedNumber(int id, const QString& label, double& value, double low, double high,
                                     const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kNumber;
  b.label = label;
  b.group = group;
  b.number = &value;
  b.low = low;
  b.high = high;
  b.ranged = true;
  bindings_.push_back(b);
}

// The value lives in a double like the other numbers; only the display and the parsing are
// whole-number. Build shows it cut towards zero.
void PropertyDialog::AddRangedInteger(int id, const QString& label, double& value, int low, int high,
                                      const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kInteger;
  b.label = label;
  b.group = group;
  b.number = &value;
  b.low = low;
  b.high = high;
  b.ranged = true;
  bindings_.push_back(b);
}

// The text is copied and there is no pointer to write back through, so the derived dialog must
// fetch the result with AcceptedText in afterWrite. A maxChars of 0 means no limit.
void PropertyDialog::AddText(int id, const QString& label, const std::string& text, int maxChars,
                             const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kText;
  b.label = label;
  b.group = group;
  b.text = QString::fromStdString(text);
  b.maxChars = maxChars;
  bindings_.push_back(b);
}

// Only a flag of exactly 1 shows as checked, and OK writes back 1 or 0.
void PropertyDialog::AddCheck(int id, const QString& label, std::uint8_t& flag, const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kCheck;
  b.label = label;
  b.group = group;
  b.flag = &flag;
  bindings_.push_back(b);
}

// The stored number is the zero-based position in items, so reordering a list changes what
// existing data means.
void PropertyDialog::AddCombo(int id, const QString& label, double& index, const QStringList& items,
                              const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kCombo;
  b.label = label;
  b.group = group;
  b.number = &index;
  b.items = items;
  bindings_.push_back(b);
}

// Has no target variable: TryAccept neither checks the row nor writes it.
void PropertyDialog::AddDisplay(int id, const QString& label, const QString& text, const QString& group) {
  Binding b;
  b.id = id;
  b.kind = Kind::kDisplay;
  b.label = label;
  b.group = group;
  b.text = text;
  bindings_.push_back(b);
}

// One form per group, in the order the groups first appear (the rows
// outside groups form a section of their own). The sections sit in two
// columns of a scroll area, OK and Cancel below it; FitTo decides where.
void PropertyDialog::Build() {
  auto* layout = new QVBoxLayout(this);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Needs no parent here, as setWidget hands it to the scroll area.
  auto* body = new QWidget;
  scroll_->setWidget(body);
  auto* columns = new QHBoxLayout(body);
  columns->setContentsMargins(0, 0, 0, 0);
  left_ = new QVBoxLayout;
  right_ = new QVBoxLayout;
  for (QVBoxLayout* column : {left_, right_}) {
    // This stretch stays the last item of its column and pushes the sections to the top; Arrange
    // counts on it being there.
    column->addStretch(1);
    columns->addLayout(column);
  }
  layout->addWidget(scroll_);

  std::map<QString, QFormLayout*> forms;
  for (const Binding& b : bindings_) {
    // A reference into the map: a new group yields a null pointer, and assigning form below stores
    // it for the group's later rows.
    QFormLayout*& form = forms[b.group];
    if (!form) {
      form = new QFormLayout;
      QWidget* section = nullptr;
      // Rows without a group get a plain widget with no margins in place of a titled box.
      if (b.group.isEmpty()) {
        section = new QWidget(body);
        form->setContentsMargins(0, 0, 0, 0);
      } else {
        section = new QGroupBox(b.group, body);
      }
      section->setLayout(form);
      sections_.push_back(section);
    }
    QWidget* control = nullptr;
    switch (b.kind) {
      case Kind::kNumber:
      case Kind::kInteger: {
        const double v = *b.number;
        auto* edit = new QLineEdit(QString::fromStdString(
            b.kind == Kind::kInteger ? std::to_string(static_cast<int>(v)) : DialogNumberText(v)), this);
        control = edit;
        form->addRow(b.label, edit);
        break;
      }
      case Kind::kText:
      case Kind::kDisplay: {
        auto* edit = new QLineEdit(b.text, this);
        edit->setEnabled(b.kind == Kind::kText);
        control = edit;
        form->addRow(b.label, edit);
        break;
      }
      case Kind::kCheck: {
        auto* check = new QCheckBox(b.label, this);
        // The label belongs to the check box itself, so the row is added without a separate one.
        check->setChecked(*b.flag == 1);
        control = check;
        form->addRow(check);
        break;
      }
      case Kind::kCombo: {
        auto* combo = new QComboBox(this);
        combo->addItems(b.items);
        const int index = static_cast<int>(*b.number);
        // An index outside the list falls back to the first entry: 7 in a list of five shows entry
        // 0, and OK then stores 0.
        combo->setCurrentIndex(index >= 0 && index < b.items.size() ? index : 0);
        control = combo;
        form->addRow(b.label, combo);
        break;
      }
    }
    // The object name is what Control searches for, so ids must be unique within a dialog.
    control->setObjectName(QString::number(b.id));
    controls_.push_back(control);
    auto* edit = qobject_cast<QLineEdit*>(control);
    // Controls that are not line edits get an empty string, to keep the index in step with
    // bindings_.
    shownTexts_.push_back(edit ? edit->text() : QString());
  }
  Arrange(sections_.size());

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons_, &QDialogButtonBox::accepted, this, &PropertyDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &PropertyDialog::reject);
  // Wide enough for the window manager to show the whole title: the text in
  // a bold title font, and the window's icon and three buttons beside it.
  QFont titleFont = font();
  titleFont.setBold(true);
  const QFontMetrics title(titleFont);
  // With a title height of 20, each of the four squares takes 20 * 8 / 5 = 32 pixels, so 4 * 32 +
  // 32 = 160 are added to the text's width.
  buttons_->setMinimumWidth(title.horizontalAdvance(windowTitle()) + 4 * (title.height() * 8 / 5) + 32);
  layout->addWidget(buttons_);
  // Must come after the buttons and sections exist, since FitTo measures both.
  FitTo(screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
}

void PropertyDialog::Arrange(std::size_t leftCount) {
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // A section may sit in either column, so it is taken out of both. Emptying them first lets the
    // next loop rebuild the order from sections_.
    left_->removeWidget(sections_[i]);
    right_->removeWidget(sections_[i]);
  }
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    QVBoxLayout* column = i < leftCount ? left_ : right_;
    // The last index is the stretch: with two sections already in, count() is 3 and the new one
    // goes in at 2, just before it.
    column->insertWidget(column->count() - 1, sections_[i]);
  }
  scroll_->widget()->layout()->invalidate();  // the columns' layout keeps its own measures
}

void PropertyDialog::FitTo(const QRect& available) {
  QWidget* body = scroll_->widget();
  const QMargins margins = layout()->contentsMargins();
  const int besideBody = margins.top() + margins.bottom() + layout()->spacing() + buttons_->sizeHint().height();
  // The height left for the sections: with 768 available and 60 taken by margins, spacing and
  // buttons, 768 - 40 - 60 = 668. It can be negative on a very small area.
  const int room = available.height() - kFrameAllowance - besideBody;
  const int widthRoom = available.width() - kFrameAllowance - margins.left() - margins.right();

  // ---- one column, or two when one is too tall ----
  Arrange(sections_.size());
  // Measured after Arrange has put everything in one column; this size stands unless a split is
  // adopted below.
  QSize needed = body->sizeHint();
  if (needed.height() > room && sections_.size() > 1) {
    // The split that makes the taller column shortest.
    std::size_t best = 1;
    // Starting at the maximum lets the first split win, and the strict comparison keeps the
    // earliest of equal ones. Leaving spacing aside, heights 300, 100 and 250 give 350 for k = 1
    // and 400 for k = 2, so best stays 1.
    int bestHeight = std::numeric_limits<int>::max();
    for (std::size_t k = 1; k < sections_.size(); ++k) {
      Arrange(k);
      const int height = body->sizeHint().height();
      if (height < bestHeight) bestHeight = height, best = k;
    }
    Arrange(best);
    // Two columns count only if they fit the width. Otherwise the single column is restored, and
    // needed still holds its size.
    if (body->sizeHint().width() <= widthRoom) needed = body->sizeHint();
    else Arrange(sections_.size());
  }

  // ---- a scroll bar for what is taller still ----
  const bool scrolls = needed.height() > room;
  // The bar is forced on or off rather than left to Qt, so that its width can be reckoned into the
  // minimum below.
  scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  scroll_->setMinimumSize(needed.width() + bar, scrolls ? std::max(room, 0) : needed.height());
  // The other branch lifts a height limit left by an earlier call for a smaller screen.
  scroll_->setMaximumHeight(scrolls ? std::max(room, 0) : QWIDGETSIZE_MAX);
  // Applies the new limits before adjustSize takes the dialog's size from the layout.
  layout()->activate();
  adjustSize();
}

void PropertyDialog::setVisible(bool visible) {
  // Only a change from hidden to visible refits; showing a dialog that is already up leaves its
  // size alone.
  if (visible && !isVisible()) {
    // The parent's screen comes first, because the dialog opens over its parent, which may have
    // moved to another screen since Build.
    QScreen* shownOn = parentWidget() ? parentWidget()->screen() : screen();
    if (shownOn) FitTo(shownOn->availableGeometry());
  }
  QDialog::setVisible(visible);
}

// Null when no control has the id.
QWidget* PropertyDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

// acceptedTexts_ is empty until TryAccept has sized it, so this must not be called earlier;
// afterWrite is the place for it. An unknown id gives an empty string.
std::string PropertyDialog::AcceptedText(int id) const {
  for (std::size_t i = 0; i < bindings_.size(); ++i)
    if (bindings_[i].id == id) return acceptedTexts_[i];
  return {};
}

// A number's range holds for what the user types: a field left as the dialog
// showed it (a solved generator's output, say) is taken as it stands.
bool PropertyDialog::TryAccept() {
  // ---- move the controls into values, validating in order ----
  std::vector<double> numbers(bindings_.size());
  acceptedTexts_.assign(bindings_.size(), {});
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    QWidget* control = controls_[i];
    std::string refusal;
    // Only number and integer bindings are ranged, and both have line edits, so the cast holds.
    // With a range up to 9999, a shown 12000 left alone passes, but a typed 10000 is refused.
    const bool typed = b.ranged && static_cast<QLineEdit*>(control)->text() != shownTexts_[i];
    if (b.kind == Kind::kNumber) {
      const auto v = ParseDialogNumber(static_cast<QLineEdit*>(control)->text().toStdString());
      // Parsing applies to untouched fields too, and what gets written back is the parsed text,
      // not the old double.
      if (!v) refusal = kEnterNumber;
      else if (typed && (*v < b.low || *v > b.high)) refusal = NumberRangeMessage(b.low, b.high);
      else numbers[i] = *v;
    } else if (b.kind == Kind::kInteger) {
      const auto v = ParseDialogInteger(static_cast<QLineEdit*>(control)->text().toStdString());
      if (!v) refusal = kEnterInteger;
      else if (typed && (*v < b.low || *v > b.high))
        refusal = IntegerRangeMessage(static_cast<int>(b.low), static_cast<int>(b.high));
      else numbers[i] = *v;
    } else if (b.kind == Kind::kText) {
      const QString text = static_cast<QLineEdit*>(control)->text();
      // The length is counted in UTF-16 units, not in bytes of the stored string.
      if (b.maxChars > 0 && text.size() > b.maxChars) refusal = MaxCharsMessage(b.maxChars);
      acceptedTexts_[i] = text.toStdString();
    }
    // The first refused row ends the pass, so the user sees one message at a time, in the order
    // the rows were added.
    if (!refusal.empty()) {
      ShowMessage(this, QString::fromStdString(refusal));
      control->setFocus();
      // With the text selected, typing replaces the refused value.
      if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
      return false;
    }
  }
  // ---- write back ----
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    QWidget* control = controls_[i];
    // Checks and combos are read only now, as they offer no value that could be refused.
    switch (b.kind) {
      case Kind::kNumber:
      case Kind::kInteger: *b.number = numbers[i]; break;
      case Kind::kCheck: *b.flag = static_cast<QCheckBox*>(control)->isChecked() ? 1 : 0; break;
      case Kind::kCombo: *b.number = static_cast<QComboBox*>(control)->currentIndex(); break;
      // Texts are left to afterWrite, and display rows have nothing to store.
      default: break;
    }
  }
  // Runs after the last write, so the callback sees the complete new record.
  if (afterWrite) afterWrite();
  return true;
}

void PropertyDialog::accept() {
  if (TryAccept()) QDialog::accept();
}

// ---------------------------------------------------------------- the six dialogs

CNamePropertiesDlg::CNamePropertiesDlg(QWidget* parent, NVElement& element)
    : PropertyDialog(parent, element, "Properties") {
  // The 0 turns the length check off.
  AddText(1000, "Name:", element.GetName(), 0);
  Build();
  afterWrite = [this] { element_.SetName(AcceptedText(1000)); };
}

CBusPropertiesDlg::CBusPropertiesDlg(QWidget* parent, NVElementBus& bus)
    : PropertyDialog(parent, bus, "Bus Properties") {
  // This local ends with the constructor, but the check bindings keep addresses of the flags
  // behind labelShown, so those must live as long as the dialog.
  ElementData data = bus.GetData();
  auto& d = bus.Data();
  auto& shown = *data.labelShown;
  const QString general = "General", display = "Display options";
  AddText(1001, "Name:", bus.GetName(), 30, general);
  // The position in this list, 0 to 3, is the number stored as the bus type.
  AddCombo(1002, "Type:", d[bus_data::busType],
           {"Unregulated (load, PQ)", "Hold MVAr generation within voltage limits (PQ)",
            "Hold voltage within VAr limits (gen, PV)", "Hold voltage and and angle (swing, V-theta)"},
           general);
  AddRangedNumber(1003, "Voltage [p.u.]:", d[bus_data::voltage], 0, 2, general);
  AddRangedNumber(1004, "Angle [deg]:", d[bus_data::angle], -90, 90, general);
  AddRangedNumber(1005, "V Base [kV]:", d[bus_data::baseKv], 1, 9999999, general);
  // Rows appear and are validated in the order they are added; the ids only name the controls and
  // need not ascend.
  AddRangedNumber(1008, "V Desired:", d[bus_data::desiredVoltage], 0, 2, general);
  AddNumber(1009, "Vmin [p.u]:", d[bus_data::vMin], general);
  AddNumber(1010, "Vmax [p.u]:", d[bus_data::vMax], general);
  AddCheck(1006, "Show Name", shown[0], display);
  AddCheck(1007, "Show Voltage and Angle", shown[1], display);
  Build();
  // Possible only after Build, which creates the control and gives it its name.
  Control(1003)->setToolTip(
      "A bus that holds its voltage (\"Hold voltage within VAr limits\" or \"Hold voltage and and angle\")\n"
      "is held at \"V Desired\": the voltage typed here is only where the solution starts,\n"
      "and Solve replaces it with the solved voltage.");
  // Holds the bus by reference, so the bus must still exist when the dialog is accepted. The name
  // needs its own step because a text binding writes nothing back.
  afterWrite = [this, &bus] {
    bus.SetName(AcceptedText(1001));
    bus.UpdateResults();
  };
}

CGeneratorPropertiesDlg::CGeneratorPropertiesDlg(QWidget* parent, NVElementGenerator& generator)
    : PropertyDialog(parent, generator, "Generator Properties") {
  ElementData data = generator.GetData();
  auto& d = generator.Data();
  // No group is given here, so Build puts all the rows into one section without a box.
  AddRangedNumber(1009, "Pg [MW]:", d[generator_data::pg], 0, 9999);
  // The limits bind only an edited field: a Qg of 150 already in the record can stay, while typing
  // 150 is refused.
  AddRangedNumber(1010, "Qg [MVAr]:", d[generator_data::qg], -100, 100);
  AddNumber(1011, "Qg/V [max]:", d[generator_data::qMax]);
  AddNumber(1012, "Qg/V [min]:", d[generator_data::qMin]);
  AddCheck(1013, "Display Pg and Qg", (*data.labelShown)[0]);
  Build();
  afterWrite = [&generator] { generator.UpdateResults(); };
}

CLoadPropertiesDlg::CLoadPropertiesDlg(QWidget* parent, NVElementLoad& load)
    : PropertyDialog(parent, load, "Load Properties") {
  ElementData data = load.GetData();
  auto& d = load.Data();
  // Unranged, so negative loads are accepted as well.
  AddNumber(1014, "Pload:", d[load_data::pLoad]);
  AddNumber(1015, "Qload:", d[load_data::qLoad]);
  AddCheck(1016, "Display Pload and QLoad", (*data.labelShown)[0]);
  Build();
  // The labels are rebuilt last, from the new values and the new check flag.
  afterWrite = [&load] { load.UpdateResults(); };
}

CShuntPropertiesDlg::CShuntPropertiesDlg(QWidget* parent, NVElementShunt& shunt)
    : PropertyDialog(parent, shunt, "Shunt Properties") {
  ElementData data = shunt.GetData();
  auto& d = shunt.Data();
  AddNumber(1017, "G:", d[shunt_data::conductance]);
  AddNumber(1018, "B:", d[shunt_data::susceptance]);
  // Binds the first label flag, reached through labelShown and not through the data record.
  AddCheck(1019, "Display G and B", (*data.labelShown)[0]);
  Build();
  afterWrite = [&shunt] { shunt.UpdateResults(); };
}

CLinePropertiesDlg::CLinePropertiesDlg(QWidget* parent, NVElementLine& line)
    : PropertyDialog(parent, line, "Line Properties") {
  ElementData data = line.GetData();  // refreshes fromNumber and toNumber
  auto& d = line.Data();
  // An end numbered 0, or one whose element is not found, reads as "Unconnected".
  const auto endName = [&line](double number) -> QString {
    const NVElement* e = number != 0 ? line.FindElement(static_cast<std::uint32_t>(number)) : nullptr;
    return e ? QString::fromStdString(e->GetName()) : QString("Unconnected");
  };
  // Looked up once, after GetData has refreshed the numbers; the same strings fill the display
  // rows and the control bus list.
  const QString from = endName(d[line_data::fromNumber]), to = endName(d[line_data::toNumber]);
  const QString general = "General", transformer = "Transformer", display = "Display";
  AddDisplay(1020, "From:", from, general);
  AddDisplay(1021, "To:", to, general);
  AddRangedInteger(1022, "Number of circuits:", d[line_data::circuits], 1, 3, general);
  AddCombo(1023, "Type of Line:", d[line_data::branchType],
           {"Transmision line", "Fixed tap", "Variable tap for voltage vontrol (TCUL, LTC)",
            "Variable tap (turns ratio) for MVAr control",
            "Variable phase angle for MW control (phase shifter)"},
           general);
  AddNumber(1024, "Resistance R[p.u.]:", d[line_data::resistance], general);
  AddNumber(1025, "Reactance X[p.u.]:", d[line_data::reactance], general);
  AddNumber(1026, "Charging B[p.u.]:", d[line_data::charging], general);
  AddNumber(1028, "Maximum MVAr limit:", d[line_data::maxMvarLimit], general);
  AddNumber(1039, "Maximum charging:", d[line_data::maxCharging], general);
  // Entry 0 is the "From" end and entry 1 the "To" end, so the stored choice names an end of the
  // line, not a particular bus.
  AddCombo(1029, "Control bus:", d[line_data::controlBusChoice], {from, to}, transformer);
  AddCombo(1030, "Side:", d[line_data::side],
           {"Controlled bus is one of the terminals", "Controlled bus is near the tap side",
            "Controlled bus is near the imp. side"},
           transformer);
  AddNumber(1031, "Current turns ratio:", d[line_data::turnsRatio], transformer);
  AddNumber(1032, "Current phase angle:", d[line_data::phaseAngle], transformer);
  AddNumber(1033, "Min tap (phase):", d[line_data::minTap], transformer);
  AddNumber(1034, "Max tap (phase):", d[line_data::maxTap], transformer);
  AddNumber(1035, "Step size:", d[line_data::stepSize], transformer);
  AddNumber(1040, "Min V/MVAr/MW:", d[line_data::minLimit], transformer);
  AddNumber(1041, "Max V/MVAr/MW:", d[line_data::maxLimit], transformer);
  auto& shown = *data.labelShown;
  // The three flags follow the order of the array: "From" side, "To" side, loss.
  AddCheck(1036, "Show Data on \"From\" side", shown[0], display);
  AddCheck(1037, "Show Data on \"To\" side", shown[1], display);
  AddCheck(1038, "Show Loss", shown[2], display);
  Build();
  afterWrite = [&line] { line.UpdateResults(); };
}

}  // namespace norvale
