// The family's radio group: a titled box of exclusive choices, read and set by item index, laid
// out in columns that fill from top to bottom, each as wide as the others.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// Tab enters a set of exclusive radio buttons at the chosen one (while none is chosen, at the
// first it meets), and the arrows move the choice within them, as Windows' radio groups do; Qt's
// own buttons take Tab at each item until one has had the focus. TRadioGroup keeps its items so.
void EnterRadiosAtChosenItem(const QList<QRadioButton*>& items);

class TRadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    TRadioGroup(const QString& title, const QStringList& items, QWidget* parent = nullptr,
                int columns = 1);

    // The chosen item, -1 for none.
    int ItemIndex() const;
    // Chooses an item (-1: none) without running Click.
    void SetItemIndex(int index);
    int Count() const;
    // Changes an item's caption.
    void SetItem(int index, const QString& caption);

  signals:
    // The user chose an item.
    void Click();

  private:
    QButtonGroup* buttons_;
};
