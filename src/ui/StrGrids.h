// The family's string grids: a grid of text cells addressed as (column, row) with fixed header
// rows and columns, a text search on Ctrl+F and F3, and a grid whose cells may hold check boxes.
//
// The fixed rows and columns are ordinary rows and columns of the table, drawn in the button
// colour and never current or selected: row 0 is the header row of a grid with one fixed row, and
// every index counts the fixed cells, so Cells(2, 0) is the third header cell. Qt's own headers
// stay hidden.
#pragma once

#include <QPersistentModelIndex>
#include <QTableWidget>
#include <functional>
#include <string>

#include "AppExceptions.h"
#include "SysUtils.h"

class QMenu;

// A cell addressed outside the grid, or more fixed rows or columns than the grid can hold.
QL_DECLARE_EXCEPTION(EInvalidGridOperation, Exception);

class TStringGridPanel : public QTableWidget, public TObject, public TControlIdentity {
    Q_OBJECT
  public:
    // Five columns and five rows, one of each fixed, as string grids start.
    explicit TStringGridPanel(QWidget* parent = nullptr);

    const char* ClassName() const override { return metaObject()->className(); }
    std::string ControlName() const override { return objectName().toStdString(); }
    bool IsWindowed() const override { return true; }

    // Counts include the fixed rows and columns; a smaller count gives up fixed ones as needed,
    // while a fixed count must stay below its count.
    int ColCount() const { return columnCount(); }
    void SetColCount(int count);
    int RowCount() const { return rowCount(); }
    void SetRowCount(int count);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);
    int DefaultRowHeight() const;
    void SetDefaultRowHeight(int height);
    void SetColWidth(int col, int width);

    // The text of a cell; raises EInvalidGridOperation outside the grid.
    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);

    // The current cell; the first cell after the fixed ones until one is chosen.
    int Col() const;
    int Row() const;
    void SetCurrentCell(int col, int row);
    // Whole rows are selected, and a repeated search goes on at the next row.
    bool RowSelect() const;
    void SetRowSelect(bool on);

    // Columns are resized by dragging their right border within a fixed row; off by default.
    bool ColSizing() const { return colSizing_; }
    void SetColSizing(bool on);
    // A column's border is being dragged.
    bool SizingColumn() const { return sizingCol_ >= 0; }

    // Ctrl+F starts a search, F3 repeats it; on by default.
    bool UseFind() const { return useFind_; }
    void SetUseFind(bool on) { useFind_ = on; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The item of a cell, made when the cell has none; raises outside the grid.
    QTableWidgetItem* CellItem(int col, int row);
    void CheckCell(int col, int row) const;

  private:
    bool IsFixed(int col, int row) const { return col < fixedCols_ || row < fixedRows_; }
    // Gives every cell the look and the flags of its place, fixed or not.
    void MarkFixedCells();
    void ApplyCellFlags(QTableWidgetItem* item, bool fixed);
    // The column whose right border lies under pos in a fixed row; -1 for none.
    int ColumnBorderAt(const QPoint& pos) const;

    int fixedCols_ = 1;
    int fixedRows_ = 1;
    bool useFind_ = true;
    bool colSizing_ = false;
    int sizingCol_ = -1;
};

// A string grid with the extras of the family's extended grid, none of which this system uses.
class TExtStringGrid : public TStringGridPanel {
    Q_OBJECT
  public:
    using TStringGridPanel::TStringGridPanel;
};

// The state of a cell's check box.
struct TCellCheckBox {
    bool Checked = false;
};

// A grid whose cells may hold check boxes that a click ticks and unticks. Rows are 17 pixels high.
class TStringGridCb : public TExtStringGrid {
    Q_OBJECT
  public:
    explicit TStringGridCb(QWidget* parent = nullptr);

    // Puts a check box in the cell, or sets the one there; the grid owns it.
    TCellCheckBox* SetCheckBox(int col, int row, bool checked);
    // The cell's check box; nullptr when it has none.
    TCellCheckBox* CheckBox(int col, int row) const;
    void RemoveCheckBox(int col, int row);

    // The context menu is the grid's own "InternalPopupMenu" (Add All, Clear All) when on; off
    // after creation.
    bool UseInternalPopupMenu() const { return useInternalPopupMenu_; }
    void SetUseInternalPopupMenu(bool on) { useInternalPopupMenu_ = on; }
    QMenu* InternalPopupMenu() const { return internalPopupMenu_; }

    // A click has ticked or unticked the box of (col, row).
    std::function<void(TStringGridCb* sender, int col, bool checked, int row)> OnCbClick;
    // A click on a cell of the header row that holds no check box.
    std::function<void(TStringGridCb* sender, int col)> OnHeaderClick;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void ClickCell(int col, int row);
    void SetAllCheckBoxes(bool checked);

    QPersistentModelIndex pressedCell_;
    bool useInternalPopupMenu_ = false;
    QMenu* internalPopupMenu_;
};
