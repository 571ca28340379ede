// The modal property dialogs of the elements. Each reads the element's data
// record and label flags, and on OK validates every control in order, writes
// the values back, renames the element where it has a name field and
// rebuilds its result labels.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QFormLayout;
class QScrollArea;
class QVBoxLayout;
class QDialogButtonBox;

namespace norvale {

class NVElement;
class NVElementBus;
class NVElementGenerator;
class NVElementLoad;
class NVElementShunt;
class NVElementLine;

class PropertyDialog : public QDialog {
  Q_OBJECT
 public:
  // The control with this resource id (its object name), for tests.
  QWidget* Control(int id) const;
  // Validates and writes back; on a refused value shows its message, gives
  // the control the focus and answers false (the dialog stays open). A
  // number's range is checked only when its text differs from the one shown.
  bool TryAccept();
  void accept() override;
  // Lays the dialog out for a screen whose free area is `available`: its
  // sections in one column when that fits, else in two (the first sections
  // on the left), else in one that scrolls; OK and Cancel stay below them,
  // always in view. Every showing fits the dialog to its own screen first.
  void FitTo(const QRect& available);
  void setVisible(bool visible) override;
  // Room the window manager's frame takes around a dialog: the title bar
  // above, the borders around.
  static constexpr int kFrameAllowance = 40;

 protected:
  PropertyDialog(QWidget* parent, NVElement& element, const QString& title);

  enum class Kind { kNumber, kInteger, kText, kCheck, kCombo, kDisplay };
  struct Binding {
    int id = 0;
    Kind kind = Kind::kNumber;
    QString label;
    QString group;
    double* number = nullptr;
    std::uint8_t* flag = nullptr;
    double low = 0, high = 0;
    bool ranged = false;
    int maxChars = 0;
    QStringList items;
    QString text;  // texts and display fields
  };
  void AddNumber(int id, const QString& label, double& value, const QString& group = {});
  void AddRangedNumber(int id, const QString& label, double& value, double low, double high,
                       const QString& group = {});
  void AddRangedInteger(int id, const QString& label, double& value, int low, int high, const QString& group = {});
  void AddText(int id, const QString& label, const std::string& text, int maxChars, const QString& group = {});
  void AddCheck(int id, const QString& label, std::uint8_t& flag, const QString& group = {});
  void AddCombo(int id, const QString& label, double& index, const QStringList& items, const QString& group = {});
  void AddDisplay(int id, const QString& label, const QString& text, const QString& group = {});
  // Builds the controls from the bindings; call once at the end of the
  // derived constructor.
  void Build();
  // Text of a text binding after a successful TryAccept.
  std::string AcceptedText(int id) const;
  // Runs after the values were written back.
  std::function<void()> afterWrite;

  NVElement& element_;

 private:
  // Puts the sections into the columns, the first `leftCount` on the left.
  void Arrange(std::size_t leftCount);

  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* left_ = nullptr;
  QVBoxLayout* right_ = nullptr;
  std::vector<QWidget*> sections_;  // the group boxes (and the rows outside groups), in order
  QDialogButtonBox* buttons_ = nullptr;
  std::vector<Binding> bindings_;
  std::vector<QWidget*> controls_;
  std::vector<QString> shownTexts_;  // what each edit control showed at first
  std::vector<std::string> acceptedTexts_;
};

class CNamePropertiesDlg : public PropertyDialog {
 public:
  CNamePropertiesDlg(QWidget* parent, NVElement& element);
};

class CBusPropertiesDlg : public PropertyDialog {
 public:
  CBusPropertiesDlg(QWidget* parent, NVElementBus& bus);
};

class CGeneratorPropertiesDlg : public PropertyDialog {
 public:
  CGeneratorPropertiesDlg(QWidget* parent, NVElementGenerator& generator);
};

class CLoadPropertiesDlg : public PropertyDialog {
 public:
  CLoadPropertiesDlg(QWidget* parent, NVElementLoad& load);
};

class CShuntPropertiesDlg : public PropertyDialog {
 public:
  CShuntPropertiesDlg(QWidget* parent, NVElementShunt& shunt);
};

class CLinePropertiesDlg : public PropertyDialog {
 public:
  CLinePropertiesDlg(QWidget* parent, NVElementLine& line);
};

}  // namespace norvale
