/*
 * Gives the printf format check, the pointer clean-up steps and the copy ban one spelling each.
 * The pointer macros are wrapped in do/while so that they act as one statement after an if; they
 * evaluate their argument more than once, so it must have no side effects.
 */
#pragma once

// Small build-wide helpers shared by the engine's headers.

#if defined(__GNUC__)
#define KL_FORMAT_PRINTF(formatPos, argPos) __attribute__((format(printf, formatPos, argPos)))
#else
#define KL_FORMAT_PRINTF(formatPos, argPos)
#endif

#define KL_SAFE_DELETE(p) do { delete (p); (p) = nullptr; } while (0)
#define KL_SAFE_DELETE_ARRAY(p) do { delete[] (p); (p) = nullptr; } while (0)
#define KL_SAFE_FREE(p) do { std::free(p); (p) = nullptr; } while (0)
// Leaves the pointer as it is; KL_SAFE_RELEASE_NULL also clears it.
#define KL_SAFE_RELEASE(p) do { if (p) { (p)->release(); } } while (0)
#define KL_SAFE_RELEASE_NULL(p) do { if (p) { (p)->release(); (p) = nullptr; } } while (0)
#define KL_SAFE_RETAIN(p) do { if (p) { (p)->retain(); } } while (0)

#define KL_DISALLOW_COPY_AND_ASSIGN(TypeName) \
    TypeName(const TypeName&) = delete;       \
    TypeName& operator=(const TypeName&) = delete
