#include "core/Progress.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<Progress *> &running()
{
    static std::vector<Progress *> progresses;
    return progresses;
}
} // namespace

Progress::Progress()
{
    running().push_back(this);
}

Progress::~Progress()
{
    std::erase(running(), this);
}

Progress *Progress::Innermost()
{
    return running().empty() ? nullptr : running().back();
}
