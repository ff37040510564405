#include "RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>
#include <algorithm>

TRadioGroup::TRadioGroup(const QString& title, const QStringList& items, QWidget* parent,
                         int columns)
    : QGroupBox(title, parent), buttons_(new QButtonGroup(this)) {
    auto* layout = new QGridLayout(this);
    columns = std::max(1, columns);
    const int perColumn = std::max(1, int((items.size() + columns - 1) / columns));
    for (int column = 0; column < columns; ++column) layout->setColumnStretch(column, 1);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], this);
        buttons_->addButton(item, i);
        layout->addWidget(item, i % perColumn, i / perColumn);
    }
    connect(buttons_, &QButtonGroup::idClicked, this, [this] { emit Click(); });
}

int TRadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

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
    if (QAbstractButton* item = buttons_->button(index)) item->setText(caption);
}
