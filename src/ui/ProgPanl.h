// The family's stepped progress bar: a sunken panel filled from the left with square blocks as
// its steps advance. The wizard hands it to the engine and the transfers, which size it in steps.
#pragma once

#include <QColor>
#include <QFrame>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "UIHooks.h"

class TProgPanel : public QFrame, public TProgressPanel {
    Q_OBJECT
  public:
    explicit TProgPanel(QWidget* parent = nullptr);

    int Steps() const override { return steps_; }
    // Ignored when unchanged; below 1 becomes 1. Restarts the clock of TimeTaken.
    void SetSteps(int steps) override;
    // The steps done so far.
    int Position() const override { return position_; }
    // Advances by n steps, adding the blocks the new position earns. A step beyond the end is
    // ignored, or starts the bar again with AutoRestart.
    void StepBy(int n) override;
    // Empties the bar when it stands at 0, then steps to n.
    void SetPosition(int n) override;
    // Back to an empty bar at position 0, without blocks in advance or initial text; OnBlock
    // hears 0.
    void Reset() override;
    bool Visible() const override;
    void SetVisible(bool visible) override;
    // Shown in the normal font until the first block; replaces the blocks drawn.
    void SetInitialText(const std::string& text) override;
    std::string InitialText() const { return initialText_; }

    // Blocks drawn at once, before any step; steps share what is left of the bar.
    int Blocks() const { return blocksInAdvance_; }
    void SetBlocks(int blocks);
    bool AutoRestart() const { return autoRestart_; }
    void SetAutoRestart(bool on) { autoRestart_ = on; }
    // The bar's background; the button face by default.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    // The blocks' colour; navy by default.
    QColor BarColor() const { return barColor_; }
    void SetBarColor(const QColor& color);
    // Let pending events run after every step, or (without ProcessEachStep) after every block.
    bool ProcessEachStep() const { return processEachStep_; }
    void SetProcessEachStep(bool on) { processEachStep_ = on; }
    bool ProcessEachBlock() const { return processEachBlock_; }
    void SetProcessEachBlock(bool on) { processEachBlock_ = on; }

    // Called with the position before each new block, and with 0 on Reset.
    std::function<void(TProgPanel* sender, int progress)> OnBlock;

    // Time since the first step as a fraction of a day; 0 before it.
    double TimeTaken() const;
    // Estimated time to the end as a fraction of a day; 0 until a step has moved the bar.
    double TimeLeft() const;

    // The font size of the blocks, in pixels: a block is that wide.
    int FontSize() const { return fontSize_; }
    // How many blocks fit in the bar.
    int Capacity() const { return capacity_; }
    // The blocks that steps may still add.
    int Available() const { return available_; }
    // The blocks drawn now.
    int BlockCount() const { return blockCount_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void InitalizeLabel();
    void LayoutBar();
    // What the bar holds, counted as the label of blocks or text it stands for.
    int BarCharacters() const;
    void EmptyBar();
    void AddBlock();
    bool ProcessesMessages() const { return processEachStep_ || processEachBlock_; }

    int steps_ = 1;
    int position_ = 0;
    int blocksInAdvance_ = 0;
    bool autoRestart_ = false;
    bool processEachStep_ = false;
    bool processEachBlock_ = false;
    QColor color_;
    QColor barColor_;
    std::string initialText_;
    // The initial text stays in the bar until the first block or until the bar is emptied.
    bool showingText_ = false;
    int blockCount_ = 0;
    int fontSize_ = 8;
    int capacity_ = 0;
    int available_ = 0;
    std::optional<uint32_t> startTicks_;
};
