// The family's radio group: a titled box of exclusive choices, read and set by item index, laid
// out in columns that fill from top to bottom, each as wide as the others.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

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
