// How long and how large one transfer may grow before it counts as broken: a floor on its
// progress, a deadline, and a cap on the bytes it stores. Every protocol meters its bytes where
// they arrive through one TTransferMeter, so that a hostile or broken site ends each transfer in
// bounded time and disk.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "SysUtils.h"

// The longest a transfer waits for its peer in one go: between its waits it checks its bounds and
// lets window messages run, so that a window stays live and a Cancel acts whatever the line does.
inline constexpr int kTransferClockMs = 10;

// A transfer went past one of its bounds; the message says which.
QL_DECLARE_EXCEPTION(ETransferBoundExceeded, Exception);
// The bound was one of time (a stall or the deadline): the peer did not answer, or too slowly.
QL_DECLARE_EXCEPTION(ETransferTimedOut, ETransferBoundExceeded);

struct TTransferBounds {
    // The built-in values of the product settings' [Limits] keys below.
    static constexpr int64_t kStallBytesPerSecond = 1024;
    static constexpr int64_t kStallSeconds = 60;
    // Long enough for a package of a few hundred MB on a slow but honest line.
    static constexpr int64_t kDeadlineSeconds = 4 * 60 * 60;

    // Fewer bytes a second than this, averaged over StallSeconds, is a stall; 0 turns the floor
    // off ("StallBytesPerSecond", "StallSeconds").
    int64_t StallBytesPerSecond = kStallBytesPerSecond;
    int64_t StallSeconds = kStallSeconds;
    // Longest time one file may take, connecting included; 0: none ("TransferDeadlineSeconds").
    int64_t DeadlineSeconds = kDeadlineSeconds;
    // Most bytes the file may have; 0: no cap. Set by the caller per file.
    int64_t MaxBytes = 0;

    // The built-in values, as the product settings change them.
    static TTransferBounds FromProductLimits();
};

// Meters one transfer against its bounds. Each call raises ETransferBoundExceeded once a bound
// is passed (ETransferTimedOut for a bound of time), and the meter keeps the message.
class TTransferMeter {
  public:
    // Milliseconds of a monotonic clock; the steady clock unless a test gives its own.
    using TClock = std::function<int64_t()>;

    explicit TTransferMeter(const TTransferBounds& bounds, TClock clock = {});

    // The length the peer announced for the body (Content-Length, the reply to SIZE); negative
    // when it gave none. Raises when it is over the cap, before a byte is stored.
    void Announced(int64_t length);
    // total is the body's byte count once the bytes at hand are stored: raises before they are
    // stored when it passes the cap or the announced length, then checks the time.
    void Received(int64_t total);
    // Raises on a stall or a passed deadline. Callers call it at least once a second while they
    // wait for the peer.
    void Check();
    // The message of the bound that stopped the transfer; "" while none has.
    const std::string& Exceeded() const { return exceeded_; }
    // Raises the exception of the bound that stopped the transfer again; nothing while none has.
    void RaiseExceeded() const;
    // The body passed the cap or its announced length: what it stored is not worth continuing.
    bool Oversized() const { return oversized_; }

  private:
    [[noreturn]] void Stop(std::string message, bool timeBound);
    [[noreturn]] void StopOversized(std::string message);

    TTransferBounds bounds_;
    TClock clock_;
    int64_t start_;
    int64_t announced_ = -1;
    int64_t total_ = 0;
    // (time, total so far), a sixteenth of the window apart (a second at most), back to the
    // newest one that is a whole window old.
    std::deque<std::pair<int64_t, int64_t>> samples_;
    std::string exceeded_;
    bool timedOut_ = false;  // the first bound passed was one of time
    bool oversized_ = false;
};
