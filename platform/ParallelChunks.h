#pragma once
// Splitting one call's work over the processors this process may use: the caller's thread takes
// one part and threads of their own the others, and all are joined before the call returns.
#include "platform/Cpus.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

// How many parts ParallelChunks makes of Count items with parts at least MinPart long.
inline std::size_t ParallelPartCount(std::size_t count, std::size_t minPart)
{
    const std::size_t most = count / std::max<std::size_t>(1, minPart);
    return std::clamp<std::size_t>(most, 1, static_cast<std::size_t>(UsableCpuCount()));
}

// Calls Work(begin, end), or Work(part, begin, end), over consecutive parts of [0, Count) that
// together cover it, each part at least MinPart long (but one part when Count is smaller), at most
// one part per usable processor. Part P of N is [Count * P / N, Count * (P + 1) / N). An exception
// from any part is passed on once every part has ended.
template <typename F> void ParallelChunks(std::size_t count, std::size_t minPart, F&& work)
{
    const std::size_t parts = ParallelPartCount(count, minPart);
    auto call = [&](std::size_t part) {
        const std::size_t begin = count * part / parts, end = count * (part + 1) / parts;
        if constexpr (std::is_invocable_v<F&, std::size_t, std::size_t, std::size_t>)
            work(part, begin, end);
        else
            work(begin, end);
    };
    if (parts <= 1) {
        call(0);
        return;
    }
    std::vector<std::exception_ptr> errors(parts);
    auto run = [&](std::size_t part) {
        try {
            call(part);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(parts - 1);
        try {
            for (std::size_t part = 1; part < parts; ++part)
                threads.emplace_back(run, part);
        } catch (const std::system_error&) {
            // No more threads to be had: the parts without one run here after the first.
            for (std::size_t part = threads.size() + 1; part < parts; ++part)
                run(part);
        }
        run(0);
    }
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// A stable sort of Items by Less: parts sorted side by side, then merged in pairs, each round of
// merges side by side. Equal items keep their order, as std::stable_sort keeps it.
template <typename T, typename Less> void ParallelStableSort(std::vector<T>& items, Less less, std::size_t minPart)
{
    const std::size_t n = items.size(), parts = ParallelPartCount(n, minPart);
    if (parts <= 1) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<std::size_t> bound(parts + 1);
    for (std::size_t p = 0; p <= parts; ++p)
        bound[p] = n * p / parts;
    ParallelChunks(parts, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            std::stable_sort(items.begin() + bound[p], items.begin() + bound[p + 1], less);
    });
    std::vector<T> other(n);
    std::vector<T>* from = &items;
    std::vector<T>* to = &other;
    for (std::size_t width = 1; width < parts; width *= 2) {
        const std::size_t pairs = (parts + 2 * width - 1) / (2 * width);
        ParallelChunks(pairs, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t pair = begin; pair < end; ++pair) {
                const std::size_t lo = bound[pair * 2 * width];
                const std::size_t mid = bound[std::min(parts, pair * 2 * width + width)];
                const std::size_t hi = bound[std::min(parts, pair * 2 * width + 2 * width)];
                std::merge(std::make_move_iterator(from->begin() + lo), std::make_move_iterator(from->begin() + mid),
                           std::make_move_iterator(from->begin() + mid), std::make_move_iterator(from->begin() + hi),
                           to->begin() + lo, less);
            }
        });
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}
