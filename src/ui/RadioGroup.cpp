/*
 * Keeps its radio buttons in an exclusive button group whose ids are the item indexes, so choices
 * are read and set through the group.
 */
#include "RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent), buttons_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        buttons_->addButton(item, i);
        layout->addWidget(item);
    }
    // idClicked answers clicks, not setChecked, so SetItemIndex stays silent.
    connect(buttons_, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

int TRadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

// An index without a button, such as 5 among three items, clears the choice just as -1 does.
void TRadioGroup::SetItemIndex(int index) {
    if (QAbstractButton* item = buttons_->button(index)) {
        item->setChecked(true);
        return;
    }
    // No item: the group's exclusivity would keep the chosen one.
    buttons_->setExclusive(false);
    for (QAbstractButton* item : buttons_->buttons()) item->setChecked(false);
    buttons_->setExclusive(true);
}

int TRadioGroup::Count() const {
    return int(buttons_->buttons().size());
}

void TRadioGroup::SetItem(int index, const QString& caption) {
    // An index without an item is ignored.
    if (QAbstractButton* item = buttons_->button(index)) item->setText(caption);
}
