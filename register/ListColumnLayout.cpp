#include "register/ListColumnLayout.h"

#include <algorithm>
#include <cstddef>

std::vector<int> FitListColumns(const std::vector<ListColumnSpace> &columns, int available)
{
    std::vector<int> widths;
    widths.reserve(columns.size());
    long long share = available;
    std::vector<std::size_t> open; // the stretching columns not yet held at their minimum
    for (std::size_t i = 0; i < columns.size(); ++i) {
        widths.push_back(std::max(columns[i].width, columns[i].minimum));
        if (columns[i].stretches)
            open.push_back(i);
        else
            share -= widths[i];
    }
    if (open.empty())
        return widths;

    // A column that its proportion would put below its minimum is held there, and the
    // others share the rest anew.
    for (;;) {
        long long weight = 0;
        for (std::size_t i : open)
            weight += std::max(columns[i].width, 1);
        std::vector<std::size_t> held;
        for (std::size_t i : open)
            if (share * std::max(columns[i].width, 1) / weight < columns[i].minimum)
                held.push_back(i);
        if (held.empty()) {
            long long given = 0;
            for (std::size_t i : open) {
                widths[i] = int(share * std::max(columns[i].width, 1) / weight);
                given += widths[i];
            }
            // What rounding left over goes to the widest, where a pixel shows least.
            const auto widest = *std::max_element(open.begin(), open.end(),
                                                  [&](std::size_t a, std::size_t b) { return widths[a] < widths[b]; });
            widths[widest] += int(share - given);
            return widths;
        }
        for (std::size_t i : held) {
            widths[i] = columns[i].minimum;
            share -= columns[i].minimum;
            open.erase(std::find(open.begin(), open.end(), i));
        }
        if (open.empty())
            return widths;
    }
}
