// The one way to undo at the end of a block, whatever ends it: "try..finally".
#pragma once

#include <type_traits>
#include <utility>

// Runs body and then cleanup, also when body raises; answers what body answers. A cleanup that
// raises replaces body's exception, as in a finally block, so that a failed undo is never lost.
template <class Body, class Cleanup>
decltype(auto) TryFinally(Body&& body, Cleanup&& cleanup) {
    using Result = std::invoke_result_t<Body>;
    if constexpr (std::is_void_v<Result>) {
        try {
            std::forward<Body>(body)();
        } catch (...) {
            cleanup();
            throw;
        }
        cleanup();
    } else {
        Result result = [&]() -> Result {
            try {
                return std::forward<Body>(body)();
            } catch (...) {
                cleanup();
                throw;
            }
        }();
        cleanup();
        return result;
    }
}
