/*
 * Measures one transfer against a byte cap, an announced length, a deadline and a minimum rate,
 * and ends it by exception. Byte counts enter through Received, which tests sizes first and then
 * runs the same time check that a waiting caller runs through Check. The first bound passed is
 * remembered, and each later Check raises it again. The deadline runs from the construction of the
 * meter, so one meter serves one transfer.
 */
#include "uTransferBounds.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "uProductSettings.h"

TTransferBounds TTransferBounds::FromProductLimits() {
    // MaxBytes stays 0 here, which means no cap until the caller sets one.
    TTransferBounds bounds;
    bounds.StallBytesPerSecond = ProductLimit("StallBytesPerSecond", kStallBytesPerSecond);
    bounds.StallSeconds = ProductLimit("StallSeconds", kStallSeconds);
    bounds.DeadlineSeconds = ProductLimit("TransferDeadlineSeconds", kDeadlineSeconds);
    return bounds;
}

namespace {

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds as milliseconds, without overflow for any value the settings can hold.
int64_t Milliseconds(int64_t seconds) {
    // The default deadline of 14400 seconds becomes 14400000. A value too large to multiply
    // saturates, which puts that bound out of reach.
    return seconds > INT64_MAX / 1000 ? INT64_MAX : seconds * 1000;
}

}  // namespace

TTransferMeter::TTransferMeter(const TTransferBounds& bounds, TClock clock)
    : bounds_(bounds), clock_(clock ? std::move(clock) : TClock(SteadyMilliseconds)) {
    start_ = clock_();
    // This first sample keeps the deque from ever being empty: Check reads back() and front()
    // untested, and its trimming loop leaves at least one entry.
    samples_.emplace_back(start_, 0);
}

void TTransferMeter::Stop(std::string message, bool timeBound) {
    // Only the first bound is kept, with its kind, so RaiseExceeded repeats the original cause
    // even if another bound is passed later.
    if (exceeded_.empty()) {
        exceeded_ = message;
        timedOut_ = timeBound;
    }
    if (timeBound) throw ETransferTimedOut(message);
    throw ETransferBoundExceeded(message);
}

void TTransferMeter::StopOversized(std::string message) {
    // Set before Stop, which does not return.
    oversized_ = true;
    Stop(std::move(message), false);
}

void TTransferMeter::RaiseExceeded() const {
    if (exceeded_.empty()) return;
    if (timedOut_) throw ETransferTimedOut(exceeded_);
    throw ETransferBoundExceeded(exceeded_);
}

void TTransferMeter::Announced(int64_t length) {
    announced_ = length;
    if (bounds_.MaxBytes > 0 && length > bounds_.MaxBytes)
        StopOversized(fmt::format("The file of {} bytes passes its limit of {} bytes", length,
                                  bounds_.MaxBytes));
}

void TTransferMeter::Received(int64_t total) {
    // Reaching a limit exactly is allowed: with 1000 bytes announced, a total of 1000 passes and
    // 1001 stops. An announced length below zero switches off the second test.
    if (bounds_.MaxBytes > 0 && total > bounds_.MaxBytes)
        StopOversized(fmt::format("The transfer passed its limit of {} bytes", bounds_.MaxBytes));
    if (announced_ >= 0 && total > announced_)
        StopOversized(
            fmt::format("The server sent more than the {} bytes it announced", announced_));
    total_ = total;
    Check();
}

void TTransferMeter::Check() {
    RaiseExceeded();
    const int64_t now = clock_();
    if (bounds_.DeadlineSeconds > 0 && now - start_ >= Milliseconds(bounds_.DeadlineSeconds))
        Stop(fmt::format("The transfer passed its deadline of {} seconds", bounds_.DeadlineSeconds),
             true);
    if (bounds_.StallBytesPerSecond <= 0 || bounds_.StallSeconds <= 0) return;

    // A sliding window: from the newest sample that is a whole window old. That span may be a
    // sample longer than the window; it must still hold a window's worth of bytes, so a stall
    // it shows is a stall of the window too.
    const int64_t window = Milliseconds(bounds_.StallSeconds);
    // A window of 60 seconds would give 3750 ms, cut to 1000; one of 8 seconds gives 500. This
    // keeps the deque short however often Check is called.
    const int64_t spacing = std::clamp<int64_t>(window / 16, 1, 1000);
    if (now - samples_.back().first >= spacing) samples_.emplace_back(now, total_);
    while (samples_.size() > 1 && now - samples_[1].first >= window) samples_.pop_front();
    // With 1024 bytes a second over 60 seconds, fewer than 61440 bytes since this sample is a
    // stall. Until the sample is a full window old no stall can be found, and the product is
    // formed in double so that large settings cannot overflow it.
    const auto [since, bytesThen] = samples_.front();
    if (now - since >= window && double(total_ - bytesThen) < double(bounds_.StallBytesPerSecond) *
                                                                  double(bounds_.StallSeconds))
        Stop(fmt::format("The transfer stalled: under {} bytes a second for {} seconds",
                         bounds_.StallBytesPerSecond, bounds_.StallSeconds),
             true);
}
