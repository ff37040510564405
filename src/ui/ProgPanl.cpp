/*
 * Turns a count of steps into whole blocks filling a panel from the left. LayoutBar derives the
 * cell size from the panel's height and the capacity from its width, StepBy scales the position to
 * the number of blocks it should show, and AddBlock adds the missing ones singly. Painting only
 * reads the stored state. The bar shows either the initial text or blocks, and showingText_ tells
 * which.
 */
#include "ProgPanl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "RzCsIntf.h"
#include "Ticks.h"
#include "uStrLib.h"

namespace {

constexpr int kMinFontSize = 8;
constexpr int kMaxCapacity = 255;
constexpr double kMillisecondsPerDay = 86'400'000.0;

// Halves round to even, as the family's rounding always has.
int RoundHalfEven(double value) {
    return static_cast<int>(std::lrint(value));
}

}  // namespace

TProgPanel::TProgPanel(QWidget* parent) : QFrame(parent) {
    TCodeSiteLogger& log = CodeSiteLog();
    log.EnterMethod("TProgPanel.Create");
    log.SendValue("DesignMode", BoolToText(false));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    InitalizeLabel();
    LayoutBar();
    log.ExitMethod("TProgPanel.Create");
}

void TProgPanel::InitalizeLabel() {
    TCodeSiteLogger& log = CodeSiteLog();
    log.EnterMethod("TProgPanel.InitalizeLabel");
    color_ = palette().color(QPalette::Button);
    barColor_ = QColor(0, 0, 128);
    showingText_ = false;
    blockCount_ = 0;
    log.ExitMethod("TProgPanel.InitalizeLabel");
}

// A panel 200 wide and 25 high gets a font size of 12 (12.5 rounds to even) and a capacity of 16:
// 200 / 12 rounds to 17, less one. The minimum font size also keeps the division from meeting
// zero. Steps becomes the capacity, so a caller's own count has to be set after the layout.
void TProgPanel::LayoutBar() {
    fontSize_ = std::max(kMinFontSize, RoundHalfEven(height() / 2.0));
    QFont textFont = font();
    textFont.setPixelSize(fontSize_);
    setFont(textFont);
    capacity_ = std::clamp(RoundHalfEven(double(width()) / fontSize_) - 1, 0, kMaxCapacity);
    available_ = capacity_;
    SetSteps(capacity_);
    update();
}

void TProgPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayoutBar();
}

void TProgPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect bar = contentsRect();
    painter.fillRect(bar, color_);
    // Text is cut where the last block would end: 16 cells of 12 pixels clip it at 192.
    painter.setClipRect(bar.left(), bar.top(), std::min(bar.width(), fontSize_ * capacity_),
                        bar.height());
    if (showingText_) {
        painter.setPen(barColor_);
        painter.drawText(bar, Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(initialText_));
        return;
    }
    // A square a little smaller than its cell, so that neighbouring blocks stay apart.
    const int side = std::max(1, fontSize_ - 2);
    const int top = bar.top() + (bar.height() - side) / 2;
    for (int block = 0; block < blockCount_; ++block)
        painter.fillRect(bar.left() + block * fontSize_ + 1, top, side, side, barColor_);
}

// Position and drawn blocks stay as they are; the new count only changes how later steps are
// scaled.
void TProgPanel::SetSteps(int steps) {
    if (steps == steps_) return;
    steps_ = std::max(1, steps);
    startTicks_.reset();
}

int TProgPanel::BarCharacters() const {
    return showingText_ ? int(QString::fromStdString(initialText_).size()) : blockCount_;
}

void TProgPanel::EmptyBar() {
    showingText_ = false;
    blockCount_ = 0;
    update();
}

void TProgPanel::AddBlock() {
    // The first block takes the place of any text in the bar.
    showingText_ = false;
    // The handler runs before the block is counted, so BlockCount is still the old number there.
    if (OnBlock) OnBlock(this, position_);
    // With ProcessEachStep on, StepBy lets events run once after all its blocks instead.
    if (processEachBlock_ && !processEachStep_) ProcessMessages();
    ++blockCount_;
    // Painted at once rather than queued, so the block appears even while the caller keeps the
    // thread busy.
    repaint();
}

void TProgPanel::StepBy(int n) {
    if (!startTicks_) startTicks_ = platform::TickCount();
    // A step that would pass the end is dropped whole, not shortened: at 195 of 200, a step of 10
    // leaves 195.
    if (BarCharacters() > capacity_ || position_ + n > steps_) {
        if (!autoRestart_) return;
        Reset();
    }
    const int before = position_;
    position_ += n;
    // Rounded down: with 200 steps and 16 blocks available, position 20 gives 1.6 and so one
    // block, position 25 gives two.
    const int wanted = blocksInAdvance_ + static_cast<int>(double(position_) / steps_ * available_);
    // Leaving 0 wipes the initial text, even when no block is earned yet, and the blocks in
    // advance; those are part of wanted, so the loop adds them again through AddBlock.
    if (before == 0) EmptyBar();
    while (BarCharacters() < wanted) AddBlock();
    if (processEachStep_) ProcessMessages();
}

// Takes the last step to n through StepBy, so the clock, the blocks and event processing work as
// for an ordinary step.
void TProgPanel::SetPosition(int n) {
    if (position_ == 0) EmptyBar();
    position_ = n - 1;
    StepBy(1);
}

void TProgPanel::Reset() {
    position_ = 0;
    initialText_.clear();
    EmptyBar();
    // The handler sees position 0 and an empty bar, but the blocks in advance and the clock are
    // cleared only after it returns.
    if (OnBlock) OnBlock(this, 0);
    available_ = capacity_;
    blocksInAdvance_ = 0;
    startTicks_.reset();
}

// With a capacity of 16, 4 blocks in advance leave 12 for the steps, so the halfway point shows 4
// + 6 = 10.
void TProgPanel::SetBlocks(int blocks) {
    blocksInAdvance_ = std::clamp(blocks, 0, capacity_);
    showingText_ = false;
    blockCount_ = blocksInAdvance_;
    available_ = capacity_ - blocksInAdvance_;
    update();
}

bool TProgPanel::Visible() const {
    // The panel's own flag: a panel on a form not yet shown still counts as visible.
    return parentWidget() ? isVisibleTo(parentWidget()) : isVisible();
}

void TProgPanel::SetVisible(bool visible) {
    setVisible(visible);
    if (!initialText_.empty() && ProcessesMessages()) ProcessMessages();
}

void TProgPanel::SetInitialText(const std::string& text) {
    initialText_ = text;
    showingText_ = true;
    blockCount_ = 0;
    update();
    // update() only queues the painting; running events here shows the text before the caller
    // starts long work.
    if (Visible() && ProcessesMessages()) ProcessMessages();
}

void TProgPanel::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TProgPanel::SetBarColor(const QColor& color) {
    barColor_ = color;
    update();
}

double TProgPanel::TimeTaken() const {
    if (!startTicks_) return 0;
    // Unsigned subtraction keeps the difference right across the counter's wrap.
    const uint32_t elapsed = platform::TickCount() - *startTicks_;
    return elapsed / kMillisecondsPerDay;
}

double TProgPanel::TimeLeft() const {
    if (!startTicks_ || position_ == 0) return 0;
    // Average time per step times the steps to go: 30 seconds for 50 of 200 steps leaves 0.6 * 150
    // = 90 seconds.
    const double left = TimeTaken() / position_ * (steps_ - position_);
    return std::isfinite(left) ? left : 0;
}
