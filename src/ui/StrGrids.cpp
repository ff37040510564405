/*
 * Puts a text grid on top of Qt's table widget, addressed as (column, row) where Qt's calls take
 * (row, column), so the two are swapped where they meet. Ordinary cells get an item only once
 * something is written to them, while fixed cells need one to carry their flags and colours, which
 * is why a change of counts ends in MarkFixedCells. Mouse events go to the base grid first, which
 * claims a press on a column border for resizing; the check box grid then pairs a press with its
 * release to make a click. Tick states live in the cell items, where the delegate looks them up
 * while painting.
 */
#include "StrGrids.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cstdlib>
#include <utility>

#include "fFind.h"

namespace {

// A cell that holds a check box: the box lives and dies with its cell.
class TCheckBoxItem : public QTableWidgetItem {
  public:
    // The copy takes over the cell's text, look and flags but belongs to no table yet, so setItem
    // can put it where the old cell was.
    explicit TCheckBoxItem(const QTableWidgetItem& cell) : QTableWidgetItem(cell) {}
    TCellCheckBox box;
};

// Draws a cell's check box, centred, over the cell's ordinary look.
class TCheckBoxDelegate : public QStyledItemDelegate {
  public:
    // The grid is also the parent, which frees the delegate, since setItemDelegate takes no
    // ownership.
    explicit TCheckBoxDelegate(TStringGridCb* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The ordinary cell is painted first, because the indicator goes on top of it.
        QStyledItemDelegate::paint(painter, option, index);
        const TCellCheckBox* box = grid_->CheckBox(index.column(), index.row());
        if (!box) return;
        const QStyle* style = grid_->style();
        QStyleOptionButton indicator;
        // The base state comes from the grid and not from the cell, so a box in a fixed cell,
        // whose item is disabled, does not look greyed while the grid is enabled.
        indicator.initFrom(grid_);
        indicator.state |= box->Checked ? QStyle::State_On : QStyle::State_Off;
        const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &indicator, grid_),
                         style->pixelMetric(QStyle::PM_IndicatorHeight, &indicator, grid_));
        // A 13 by 13 indicator in a cell 17 pixels high gets 2 pixels above it and 2 below.
        indicator.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &indicator, painter, grid_);
    }

  private:
    TStringGridCb* grid_;
};

constexpr int kNoRecordsBorder = 16;
// How near a column's border the mouse must be to drag it.
constexpr int kBorderGrip = 3;
constexpr int kCheckBoxRowHeight = 17;

}  // namespace

TStringGridPanel::TStringGridPanel(QWidget* parent) : QTableWidget(parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setMinimumSectionSize(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the grid for the next control; the arrows move between cells.
    setTabKeyNavigation(false);
    setColumnCount(5);
    setRowCount(5);
    // With five columns, five rows and one of each fixed, this makes items for 9 cells; the other
    // 16 have none until something is written to them.
    MarkFixedCells();

    // Kept for the grids that tell of an empty list; none here does, so it stays hidden.
    auto* noRecords = new QFrame(this);
    noRecords->setObjectName("NoRecordsPanel");
    auto* layout = new QVBoxLayout(noRecords);
    layout->setContentsMargins(kNoRecordsBorder, kNoRecordsBorder, kNoRecordsBorder,
                               kNoRecordsBorder);
    auto* label = new QLabel("No records", noRecords);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    noRecords->hide();
}

void TStringGridPanel::SetColCount(int count) {
    if (count < 0) throw EInvalidGridOperation("Grid index out of range");
    setColumnCount(count);
    // Keeps at least one ordinary column where there is any column: with 3 fixed, a count of 2
    // leaves 1 fixed. A count of 0 gives -1, hence the floor at 0. Raising the count later does
    // not bring the lost fixed columns back.
    fixedCols_ = std::max(0, std::min(fixedCols_, count - 1));
    MarkFixedCells();
}

void TStringGridPanel::SetRowCount(int count) {
    if (count < 0) throw EInvalidGridOperation("Grid index out of range");
    setRowCount(count);
    // The fixed count must be cut before MarkFixedCells runs, which asks IsFixed about each cell.
    fixedRows_ = std::max(0, std::min(fixedRows_, count - 1));
    MarkFixedCells();
}

void TStringGridPanel::SetFixedCols(int count) {
    // Zero is let through by itself, because on a grid without columns the comparison 0 >= 0 would
    // refuse it.
    if (count < 0 || (count > 0 && count >= ColCount()))
        throw EInvalidGridOperation("Fixed column count must be less than column count");
    fixedCols_ = count;
    MarkFixedCells();
}

void TStringGridPanel::SetFixedRows(int count) {
    if (count < 0 || (count > 0 && count >= RowCount()))
        throw EInvalidGridOperation("Fixed row count must be less than row count");
    fixedRows_ = count;
    MarkFixedCells();
}

int TStringGridPanel::DefaultRowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void TStringGridPanel::SetDefaultRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(height);
}

void TStringGridPanel::SetColWidth(int col, int width) {
    CheckCell(col, 0);
    setColumnWidth(col, width);
}

void TStringGridPanel::CheckCell(int col, int row) const {
    if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount())
        throw EInvalidGridOperation("Grid index out of range");
}

std::string TStringGridPanel::Cells(int col, int row) const {
    CheckCell(col, row);
    // A cell without an item reads as empty text, and reading does not make one.
    const QTableWidgetItem* cell = item(row, col);
    return cell ? cell->text().toStdString() : std::string();
}

void TStringGridPanel::SetCells(int col, int row, const std::string& text) {
    CellItem(col, row)->setText(QString::fromStdString(text));
}

QTableWidgetItem* TStringGridPanel::CellItem(int col, int row) {
    CheckCell(col, row);
    QTableWidgetItem* cell = item(row, col);
    if (!cell) {
        cell = new QTableWidgetItem;
        // A new item needs its flags here, since MarkFixedCells does not run again until a count
        // changes. The table owns the item once setItem has it.
        ApplyCellFlags(cell, IsFixed(col, row));
        setItem(row, col, cell);
    }
    return cell;
}

int TStringGridPanel::Col() const {
    // Qt reports -1 while no cell is current; the answer is then the first ordinary column, which
    // is 1 on a new grid.
    return currentColumn() >= 0 ? currentColumn() : fixedCols_;
}

int TStringGridPanel::Row() const {
    return currentRow() >= 0 ? currentRow() : fixedRows_;
}

void TStringGridPanel::SetCurrentCell(int col, int row) {
    CheckCell(col, row);
    setCurrentCell(row, col);
}

bool TStringGridPanel::RowSelect() const {
    return selectionBehavior() == QAbstractItemView::SelectRows;
}

void TStringGridPanel::SetRowSelect(bool on) {
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

// An ordinary cell without an item is left bare, as it already has the default look. Existing
// items are restyled in both directions, so a background or text colour given to a cell elsewhere
// is lost at the next change of a count.
void TStringGridPanel::MarkFixedCells() {
    for (int row = 0; row < RowCount(); ++row) {
        for (int col = 0; col < ColCount(); ++col) {
            const bool fixed = IsFixed(col, row);
            QTableWidgetItem* cell = item(row, col);
            if (cell)
                ApplyCellFlags(cell, fixed);
            else if (fixed)
                CellItem(col, row);
        }
    }
}

void TStringGridPanel::ApplyCellFlags(QTableWidgetItem* cell, bool fixed) {
    // A fixed cell is disabled, which keeps it out of the selection and the keyboard's way; its
    // own colours keep it from looking greyed.
    if (fixed) {
        cell->setFlags(Qt::NoItemFlags);
        cell->setBackground(palette().button());
        cell->setForeground(palette().buttonText());
    } else {
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Null values drop the colours of a cell that was fixed before, so that the view's own
        // show again.
        cell->setData(Qt::BackgroundRole, QVariant());
        cell->setData(Qt::ForegroundRole, QVariant());
    }
}

void TStringGridPanel::SetColSizing(bool on) {
    colSizing_ = on;
    // Tracking brings mouse moves with no button held, which the cursor change over a border
    // needs. Once sizing is off, mouseMoveEvent leaves the cursor alone, so a split cursor must be
    // cleared here.
    setMouseTracking(on);
    if (!on) viewport()->unsetCursor();
}

int TStringGridPanel::ColumnBorderAt(const QPoint& pos) const {
    const int row = rowAt(pos.y());
    // With sizing off the answer is -1, which is what keeps mousePressEvent from starting a drag.
    if (!colSizing_ || row < 0 || row >= fixedRows_) return -1;
    for (int col = 0; col < ColCount(); ++col) {
        // Positions are those of the viewport, so scrolling is accounted for. A column starting at
        // 100 and 64 wide has its border at 164 and is gripped from 161 to 167. Where the grips of
        // narrow columns overlap, the leftmost column wins.
        const int border = columnViewportPosition(col) + columnWidth(col);
        if (std::abs(pos.x() - border) <= kBorderGrip) return col;
    }
    return -1;
}

void TStringGridPanel::mousePressEvent(QMouseEvent* event) {
    const int col = ColumnBorderAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && col >= 0) {
        // The table never sees this press, so grabbing a border does not move the current cell.
        // The column stays set until the left button is released.
        sizingCol_ = col;
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void TStringGridPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (SizingColumn()) {
        // The width is the distance from the column's left edge to the mouse: with the edge at
        // 100, the mouse at 180 gives 80, and at 90 it gives the least width, 1.
        setColumnWidth(sizingCol_, std::max(1, pos.x() - columnViewportPosition(sizingCol_)));
        event->accept();
        return;
    }
    if (colSizing_) {
        if (ColumnBorderAt(pos) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
    }
    QTableWidget::mouseMoveEvent(event);
}

void TStringGridPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (SizingColumn() && event->button() == Qt::LeftButton) {
        sizingCol_ = -1;
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

void TStringGridPanel::keyPressEvent(QKeyEvent* event) {
    // The keypad bit is dropped because it only tells where the key sits. The other modifiers must
    // match exactly, so Ctrl+Shift+F and Shift+F3 go to the table as ordinary keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool newSearch = event->key() == Qt::Key_F && modifiers == Qt::ControlModifier;
    const bool repeat = event->key() == Qt::Key_F3 && modifiers == Qt::NoModifier;
    if (!useFind_ || !(newSearch || repeat)) {
        QTableWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    RunGuarded(this, [&] { FindInGrid(*this, repeat); });
}

TStringGridCb::TStringGridCb(QWidget* parent)
    : TExtStringGrid(parent), internalPopupMenu_(new QMenu(this)) {
    SetDefaultRowHeight(kCheckBoxRowHeight);
    setItemDelegate(new TCheckBoxDelegate(this));
    internalPopupMenu_->setObjectName("InternalPopupMenu");
    internalPopupMenu_->addAction("Add All", this, [this] { SetAllCheckBoxes(true); });
    internalPopupMenu_->addAction("Clear All", this, [this] { SetAllCheckBoxes(false); });
}

TCellCheckBox* TStringGridCb::SetCheckBox(int col, int row, bool checked) {
    QTableWidgetItem* cell = CellItem(col, row);
    auto* holder = dynamic_cast<TCheckBoxItem*>(cell);
    if (!holder) {
        // The copy must be made before setItem, which deletes the item it replaces; a pointer to
        // the old item is dead afterwards. A cell that already holds a box keeps its item, so the
        // box keeps its address.
        holder = new TCheckBoxItem(*cell);
        setItem(row, col, holder);
    }
    holder->box.Checked = checked;
    viewport()->update();
    return &holder->box;
}

TCellCheckBox* TStringGridCb::CheckBox(int col, int row) const {
    // Raises nothing outside the grid, unlike CellItem: item gives null there, and the cast of
    // null is null.
    auto* holder = dynamic_cast<TCheckBoxItem*>(item(row, col));
    return holder ? &holder->box : nullptr;
}

void TStringGridCb::RemoveCheckBox(int col, int row) {
    CheckCell(col, row);
    if (const auto* holder = dynamic_cast<TCheckBoxItem*>(item(row, col))) {
        // Copying into the plain item type leaves the box behind but keeps text, colours and
        // flags. The old item is deleted with its box, so pointers got from SetCheckBox or
        // CheckBox for this cell end here.
        setItem(row, col, new QTableWidgetItem(*holder));
        viewport()->update();
    }
}

// Fixed cells are visited too, so a box in the header row follows the others. OnCbClick is not
// called for these changes.
void TStringGridCb::SetAllCheckBoxes(bool checked) {
    for (int row = 0; row < RowCount(); ++row)
        for (int col = 0; col < ColCount(); ++col)
            if (TCellCheckBox* box = CheckBox(col, row)) box->Checked = checked;
    viewport()->update();
}

void TStringGridCb::mousePressEvent(QMouseEvent* event) {
    // The base goes first because it decides whether this press grabs a border, which SizingColumn
    // then tells.
    TExtStringGrid::mousePressEvent(event);
    // A press that grabs a column's border starts no click.
    if (event->button() == Qt::LeftButton && !SizingColumn())
        pressedCell_ = indexAt(event->position().toPoint());
}

void TStringGridCb::mouseReleaseEvent(QMouseEvent* event) {
    TExtStringGrid::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // Taken out and cleared before a handler runs, so one press gives at most one click. The index
    // is persistent so that it follows its cell if rows or columns are inserted or removed in
    // between.
    const QPersistentModelIndex pressed = std::exchange(pressedCell_, QPersistentModelIndex());
    const QModelIndex released = indexAt(event->position().toPoint());
    // Releasing over another cell, or over none, cancels the click.
    if (!released.isValid() || pressed != released) return;
    RunGuarded(this, [&] { ClickCell(released.column(), released.row()); });
}

void TStringGridCb::ClickCell(int col, int row) {
    if (TCellCheckBox* box = CheckBox(col, row)) {
        box->Checked = !box->Checked;
        viewport()->update();
        // The box has its new state before the callback runs and is not touched after it, so the
        // callback may remove the box.
        if (OnCbClick) OnCbClick(this, col, box->Checked, row);
    } else if (row < FixedRows() && OnHeaderClick) {
        OnHeaderClick(this, col);
    }
}

void TStringGridCb::contextMenuEvent(QContextMenuEvent* event) {
    if (!useInternalPopupMenu_) {
        TExtStringGrid::contextMenuEvent(event);
        return;
    }
    event->accept();
    // The call returns at once and leaves the menu open; the menu is a child of the grid and so
    // outlives this handler.
    internalPopupMenu_->popup(event->globalPos());
}
