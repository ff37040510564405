#include "RadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QPointer>
#include <QRadioButton>
#include <algorithm>

void EnterRadiosAtChosenItem(const QList<QRadioButton*>& items) {
    QList<QPointer<QRadioButton>> radios(items.begin(), items.end());
    const auto follow = [radios] {
        const bool chosen = std::any_of(radios.begin(), radios.end(), [](const auto& radio) {
            return radio && radio->isChecked();
        });
        for (QRadioButton* radio : radios)
            if (radio)
                radio->setFocusPolicy(!chosen || radio->isChecked()
                                          ? Qt::StrongFocus
                                          : Qt::FocusPolicy(Qt::StrongFocus & ~Qt::TabFocus));
    };
    for (QRadioButton* radio : items)
        QObject::connect(radio, &QRadioButton::toggled, radio, follow);
    follow();
}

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
    EnterRadiosAtChosenItem(findChildren<QRadioButton*>());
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
