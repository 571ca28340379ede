// Every property dialog's validation with its exact messages, write-back on
// OK, and nothing written on a refusal or Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <functional>
#include <map>

#include "about_box.h"
#include "bridge_support.h"
#include "dialog_exchange.h"
#include "property_dialogs.h"
#include "shell_main.h"

namespace norvale {
namespace {

using testing::Messages;
using testing::ModelFixture;
using testing::TwoBusDiagram;

// One row: the text typed into one control of one dialog, and what OK must make of it. A row has
// either a message or a stored check; the check is called only when message is null, so an
// accepted row must supply one.
struct ValidationCase {
  const char* dialog;  // bus, generator, load, shunt, line, name
  int control;
  // Only a pointer is kept, so a string built at run time, such as the long names, must live as
  // long as the table.
  const char* input;
  const char* message;  // null: accepted
  std::function<bool(TwoBusDiagram&)> stored;  // what OK must have written
};

// Builds the dialog on an element of the diagram without showing it; the diagram must outlive the
// dialog. For "shunt" the result is null, and a caller that wants that dialog places a shunt
// itself. Any other unknown kind gives the name dialog of the second bus.
std::unique_ptr<PropertyDialog> Open(const std::string& kind, TwoBusDiagram& d) {
  if (kind == "bus") return std::make_unique<CBusPropertiesDlg>(nullptr, *d.bus1);
  if (kind == "generator") return std::make_unique<CGeneratorPropertiesDlg>(nullptr, *d.generator);
  if (kind == "load") return std::make_unique<CLoadPropertiesDlg>(nullptr, *d.load);
  if (kind == "shunt") return nullptr;
  if (kind == "line") return std::make_unique<CLinePropertiesDlg>(nullptr, *d.line);
  return std::make_unique<CNamePropertiesDlg>(nullptr, *d.bus2);
}

TEST(DialogsTest, ValidationRefusesWithTheFrameworkTexts) {
  // One name is a character over the limit of 30, the other exactly at it.
  const std::string name31(31, 'x'), name30(30, 'y');
  // Numbers take a decimal point, an exponent and blanks around them. A decimal comma,
  // hexadecimal, "inf", "nan", trailing letters and nothing at all are refused as not being
  // numbers, and so is 1e400, which is too large for a double. The integer field refuses even
  // "2.0".
  const ValidationCase cases[] = {
      {"bus", 1003, "2.5", "Please enter a number between 0 and 2.", nullptr},
      {"bus", 1003, "1.05", nullptr, [](TwoBusDiagram& d) { return d.bus1->Data()[bus_data::voltage] == 1.05; }},
      {"bus", 1003, " 0.98 ", nullptr, [](TwoBusDiagram& d) { return d.bus1->Data()[bus_data::voltage] == 0.98; }},
      {"bus", 1003, "1,05", "Please enter a number.", nullptr},
      {"bus", 1003, "inf", "Please enter a number.", nullptr},
      {"bus", 1003, "nan", "Please enter a number.", nullptr},
      {"bus", 1003, "0x1", "Please enter a number.", nullptr},
      {"bus", 1003, "1.0abc", "Please enter a number.", nullptr},
      {"bus", 1003, "", "Please enter a number.", nullptr},
      {"bus", 1004, "-91", "Please enter a number between -90 and 90.", nullptr},
      {"bus", 1005, "0.5", "Please enter a number between 1 and 9999999.", nullptr},
      {"bus", 1008, "3", "Please enter a number between 0 and 2.", nullptr},
      {"bus", 1009, "-7.5e-1", nullptr, [](TwoBusDiagram& d) { return d.bus1->Data()[bus_data::vMin] == -0.75; }},
      {"bus", 1001, name31.c_str(), "Please enter no more than 30 characters.", nullptr},
      {"bus", 1001, name30.c_str(), nullptr, [name30](TwoBusDiagram& d) {
         // A new name must reach the label drawn beside the bus as well as the bus itself.
         return d.bus1->GetName() == name30 && d.bus1->GetLabel(0).GetText() == name30;
       }},
      {"generator", 1009, "10000", "Please enter a number between 0 and 9999.", nullptr},
      {"generator", 1010, "-100.5", "Please enter a number between -100 and 100.", nullptr},
      {"generator", 1009, "40", nullptr, [](TwoBusDiagram& d) {
         // The label is rebuilt from the stored values: 40 typed for Pg with a Qg of 0 reads
         // "Sg=40+j0".
         return d.generator->Data()[generator_data::pg] == 40 && d.generator->GetLabel(0).GetText() == "Sg=40+j0";
       }},
      {"generator", 1011, "12q", "Please enter a number.", nullptr},
      {"load", 1014, "1e400", "Please enter a number.", nullptr},
      {"load", 1015, "-7", nullptr, [](TwoBusDiagram& d) { return d.load->GetLabel(0).GetText() == "Sl=50-j7"; }},
      {"line", 1022, "4", "Please enter an integer between 1 and 3.", nullptr},
      {"line", 1022, "0", "Please enter an integer between 1 and 3.", nullptr},
      {"line", 1022, "2.0", "Please enter an integer.", nullptr},
      {"line", 1022, "2", nullptr, [](TwoBusDiagram& d) { return d.line->Data()[line_data::circuits] == 2.0; }},
      {"line", 1024, "0.02", nullptr, [](TwoBusDiagram& d) { return d.line->Data()[line_data::resistance] == 0.02; }},
      {"line", 1031, "abc", "Please enter a number.", nullptr},
      {"name", 1000, "Renamed", nullptr, [](TwoBusDiagram& d) { return d.bus2->GetName() == "Renamed"; }},
  };
  for (const ValidationCase& c : cases) {
    // Each row gets a model of its own, so a value accepted in one row cannot affect the next.
    ModelFixture f;
    TwoBusDiagram d(f);
    d.bus1->Data()[bus_data::busType] = 0;
    auto dialog = Open(c.dialog, d);
    ASSERT_NE(dialog, nullptr);
    // The copies are taken once the dialog is built but before anything is typed, so they show
    // what a refusal must leave in place.
    const std::vector<double> busBefore(d.bus1->Data().begin(), d.bus1->Data().end());
    const std::vector<double> lineBefore(d.line->Data().begin(), d.line->Data().end());
    auto* edit = qobject_cast<QLineEdit*>(dialog->Control(c.control));
    ASSERT_NE(edit, nullptr) << c.dialog << " " << c.control;
    edit->setText(QString::fromUtf8(c.input));
    Messages().clear();
    // TryAccept() does the work of OK directly, so no dialog has to be shown or run.
    const bool accepted = dialog->TryAccept();
    const std::string what = std::string(c.dialog) + " " + std::to_string(c.control) + " '" + c.input + "'";
    EXPECT_EQ(accepted, c.message == nullptr) << what;
    if (c.message) {
      // This must stop the test when it fails, because the next line reads the first message.
      ASSERT_EQ(Messages().size(), 1u) << what;
      EXPECT_EQ(Messages()[0].toStdString(), c.message) << what;
      // The whole records are compared and not just the typed field, so a dialog that wrote some
      // values before refusing would be caught.
      EXPECT_EQ(std::vector<double>(d.bus1->Data().begin(), d.bus1->Data().end()), busBefore) << what;
      EXPECT_EQ(std::vector<double>(d.line->Data().begin(), d.line->Data().end()), lineBefore) << what;
    } else {
      EXPECT_TRUE(Messages().empty()) << what;
      EXPECT_TRUE(c.stored(d)) << what;
    }
  }
}

// A solve writes values outside the typing ranges back into the elements
// (a swing generator's Pg -133.61 and Qg 191.19, a far bus's angle): OK
// takes what the dialog showed, and the ranges hold for what is typed.
TEST(DialogsTest, ValuesShownAsStoredAreAcceptedRangesHoldForTypedOnes) {
  struct Case {
    const char* dialog;  // generator or bus
    int control;         // 0: nothing typed
    const char* input;
    const char* message;  // null: accepted
    // All three are checked in every row, so a value the row did not touch must come through
    // unchanged too.
    double pg, qg, angle;  // what the element holds afterwards
  };
  // Pg -133.61, Qg 191.19 and the angle -120 all lie outside what may be typed: 0 to 9999, -100 to
  // 100 and -90 to 90. Typing "-133.61" again counts as unchanged and passes, while "-133.6" is a
  // new value and is refused. Typing 50 for Qg passes although Pg stays out of range.
  const Case cases[] = {
      {"generator", 0, "", nullptr, -133.61, 191.19, -120},
      {"generator", 1009, "-133.61", nullptr, -133.61, 191.19, -120},  // typed as it was shown
      {"generator", 1010, "50", nullptr, -133.61, 50, -120},
      {"generator", 1010, "150", "Please enter a number between -100 and 100.", -133.61, 191.19, -120},
      {"generator", 1009, "-133.6", "Please enter a number between 0 and 9999.", -133.61, 191.19, -120},
      {"generator", 1010, "abc", "Please enter a number.", -133.61, 191.19, -120},
      {"bus", 0, "", nullptr, -133.61, 191.19, -120},
      {"bus", 1004, "-95", "Please enter a number between -90 and 90.", -133.61, 191.19, -120},
  };
  for (const Case& c : cases) {
    ModelFixture f;
    TwoBusDiagram d(f);
    // The values must be in the elements before the dialog is opened, since what it shows at the
    // start decides what counts as unchanged.
    d.generator->Data()[generator_data::pg] = -133.61;
    d.generator->Data()[generator_data::qg] = 191.19;
    d.bus1->Data()[bus_data::angle] = -120;
    auto dialog = Open(c.dialog, d);
    const std::string what = std::string(c.dialog) + " " + std::to_string(c.control) + " '" + c.input + "'";
    // Control 0 leaves every field alone, as when the user opens the dialog and presses OK at
    // once.
    if (c.control) qobject_cast<QLineEdit*>(dialog->Control(c.control))->setText(c.input);
    Messages().clear();
    EXPECT_EQ(dialog->TryAccept(), c.message == nullptr) << what;
    // One comparison covers both outcomes: the single expected message, or none.
    EXPECT_EQ(Messages(), c.message ? std::vector<QString>{c.message} : std::vector<QString>{}) << what;
    EXPECT_EQ(d.generator->Data()[generator_data::pg], c.pg) << what;
    EXPECT_EQ(d.generator->Data()[generator_data::qg], c.qg) << what;
    EXPECT_EQ(d.bus1->Data()[bus_data::angle], c.angle) << what;
  }
}

TEST(DialogsTest, InitialisationShowsRecordNamesAndChoices) {
  ModelFixture f;
  TwoBusDiagram d(f);
  // Choice 1 is the second entry of the list, so the combo box below must show "Bus2", the line's
  // far end.
  d.line->Data()[line_data::controlBusChoice] = 1;
  d.bus1->Data()[bus_data::busType] = 7;  // outside the list: shown as the first entry
  CLinePropertiesDlg line(nullptr, *d.line);
  EXPECT_EQ(qobject_cast<QLineEdit*>(line.Control(1020))->text(), "Bus1");
  EXPECT_EQ(qobject_cast<QLineEdit*>(line.Control(1021))->text(), "Bus2");
  // The names of the ends are for reading only; the field is disabled.
  EXPECT_FALSE(line.Control(1020)->isEnabled());
  auto* control = qobject_cast<QComboBox*>(line.Control(1029));
  EXPECT_EQ(control->count(), 2);
  EXPECT_EQ(control->currentText(), "Bus2");
  EXPECT_EQ(qobject_cast<QLineEdit*>(line.Control(1025))->text(), "0.1");
  EXPECT_EQ(qobject_cast<QCheckBox*>(line.Control(1036))->text(), "Show Data on \"From\" side");
  CBusPropertiesDlg bus(nullptr, *d.bus1);
  EXPECT_EQ(qobject_cast<QComboBox*>(bus.Control(1002))->currentIndex(), 0);
  EXPECT_EQ(qobject_cast<QComboBox*>(bus.Control(1002))->itemText(3), "Hold voltage and and angle (swing, V-theta)");
  EXPECT_TRUE(bus.Control(1003)->toolTip().contains("is held at \"V Desired\"")) << "what Solve does to the voltage";
  // A free line shows "Unconnected" at both ends and twice in the list.
  NVElement* free = f.DrawLine({{600, 600}});
  f.model->CancelOperation();
  CLinePropertiesDlg loose(nullptr, static_cast<NVElementLine&>(*free));
  EXPECT_EQ(qobject_cast<QLineEdit*>(loose.Control(1020))->text(), "Unconnected");
  auto* looseControl = qobject_cast<QComboBox*>(loose.Control(1029));
  EXPECT_EQ(looseControl->itemText(0), "Unconnected");
  EXPECT_EQ(looseControl->itemText(1), "Unconnected");
}

TEST(DialogsTest, FlagsAndCombosAreWrittenOnOkOnly) {
  ModelFixture f;
  TwoBusDiagram d(f);
  {
    // The inner block destroys the cancelled dialog before the second one is opened on the same
    // bus, so the second starts from what the bus holds.
    CBusPropertiesDlg cancelled(nullptr, *d.bus2);
    qobject_cast<QCheckBox*>(cancelled.Control(1006))->setChecked(false);
    qobject_cast<QLineEdit*>(cancelled.Control(1001))->setText("Other");
    cancelled.reject();
  }
  // Both edits were thrown away: the flag of the first label is still 1 and the name is unchanged.
  EXPECT_EQ(d.bus2->GetLabelShown()[0], 1);
  EXPECT_EQ(d.bus2->GetName(), "Bus2");
  CBusPropertiesDlg dialog(nullptr, *d.bus2);
  qobject_cast<QCheckBox*>(dialog.Control(1006))->setChecked(false);
  // The position in the list is itself the bus type, so entry 2 is stored as 2.0.
  qobject_cast<QComboBox*>(dialog.Control(1002))->setCurrentIndex(2);
  ASSERT_TRUE(dialog.TryAccept());
  EXPECT_EQ(d.bus2->GetLabelShown()[0], 0);
  EXPECT_EQ(d.bus2->Data()[bus_data::busType], 2.0);
  EXPECT_EQ(d.bus2->GetLabel(1).GetText(), "V=1@0\u00B0");  // rebuilt even when only flags changed
}

// The edit, check and combo controls in the order Tab visits them, each with
// the text of its label.
std::vector<std::pair<QString, QString>> TabOrder(QDialog& dialog) {
  std::vector<std::pair<QString, QString>> order;
  // The focus chain is a ring, so the walk ends when it comes back to the widget it began with. It
  // follows the chain as it is linked and does not ask whether a widget accepts the focus.
  QWidget* first = dialog.nextInFocusChain();
  QWidget* w = first;
  do {
    bool numbered = false;
    // The controls that count have a number as their object name, such as "1003". Any other name,
    // or none, clears the flag, which leaves out buttons, labels and the inner parts of combo
    // boxes.
    w->objectName().toInt(&numbered);
    if (numbered) {
      QString label;
      // A check box brings its own text. If a form also has a label for it, that label wins.
      if (auto* check = qobject_cast<QCheckBox*>(w)) label = check->text();
      // A dialog may hold several forms; labelForField() gives null in those that do not contain
      // the control, so all of them are tried.
      for (QFormLayout* form : dialog.findChildren<QFormLayout*>())
        if (auto* l = qobject_cast<QLabel*>(form->labelForField(w))) label = l->text();
      order.emplace_back(w->objectName(), label);
    }
    w = w->nextInFocusChain();
  } while (w && w != first);
  return order;
}

// Every dialog fits a 1024x600 screen with room for a 30-pixel title bar:
// OK and Cancel within the dialog, and the controls, their labels and their
// order as on a large screen. The window manager gets room for the whole
// title (in a bold title font) beside the window's icon and three buttons.
TEST(DialogsTest, EveryDialogFitsASmallScreenWithItsTitleWhole) {
  const QRect small(0, 0, 1024, 600), large(0, 0, 1920, 1200);
  ModelFixture f;
  TwoBusDiagram d(f);
  for (const char* kind : {"bus", "generator", "load", "shunt", "line", "name"}) {
    std::unique_ptr<PropertyDialog> dialog;
    if (std::string(kind) == "shunt") {
      // Open() has no shunt to offer, so one is placed in the diagram here.
      auto* shunt = static_cast<NVElementShunt*>(f.Place(kTypeShunt, {303, 150}));
      dialog = std::make_unique<CShuntPropertiesDlg>(nullptr, *shunt);
    } else {
      dialog = Open(kind, d);
    }
    // The large screen gives the order and labels to compare with. The fit to the small screen
    // must come second, as the size checks below measure the dialog in that state.
    dialog->FitTo(large);
    const auto wide = TabOrder(*dialog);
    dialog->FitTo(small);
    EXPECT_LE(dialog->height() + 30, small.height()) << kind;
    EXPECT_LE(dialog->width(), small.width()) << kind;
    // The smallest size the layout allows must fit as well, because a dialog is not laid out below
    // it and would grow past the screen when shown.
    EXPECT_LE(dialog->minimumSizeHint().height() + 30, small.height()) << kind;
    EXPECT_EQ(TabOrder(*dialog), wide) << kind;
    // Without this, two empty lists would count as the same order.
    EXPECT_FALSE(wide.empty()) << kind;
    dialog->layout()->setGeometry(dialog->rect());  // as the dialog's showing lays it out
    for (QPushButton* button : dialog->findChildren<QDialogButtonBox*>().front()->findChildren<QPushButton*>()) {
      // A button's own position is relative to its parent, the button box, so it is mapped to the
      // dialog before the two rectangles are compared.
      const QRect at(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
      EXPECT_TRUE(dialog->rect().contains(at)) << kind << " " << button->text().toStdString();
    }
    QFont bold = dialog->font();
    bold.setBold(true);
    const QFontMetrics title(bold);
    const int button = dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);  // a square title-bar button
    // Four squares stand for the icon and the three buttons. With a title bar 24 pixels high, the
    // dialog must be at least 96 pixels wider than its title in bold.
    EXPECT_GE(dialog->width(), title.horizontalAdvance(dialog->windowTitle()) + 4 * button)
        << kind << ": " << dialog->windowTitle().toStdString();
  }
  // The dialogs the framework lays out.
  QPrinter printer;
  // Declared after the printer so that it is destroyed first: the two print dialogs hold a pointer
  // to the printer.
  std::map<std::string, std::unique_ptr<QDialog>> others;
  others["about"] = std::make_unique<CAboutBox>();
  others["print"] = std::make_unique<QPrintDialog>(&printer);
  others["page setup"] = std::make_unique<QPageSetupDialog>(&printer);
  for (auto& [name, dialog] : others) {
    // These dialogs are never shown, so they have to be given the size they ask for before it can
    // be measured.
    dialog->adjustSize();
    EXPECT_LE(dialog->height() + 30, small.height()) << name;
    EXPECT_LE(dialog->width(), small.width()) << name;
  }
}

}  // namespace
}  // namespace norvale
