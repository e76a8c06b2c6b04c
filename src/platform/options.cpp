#include "platform/options.h"

#include <QThread>
#include <algorithm>

namespace cadmira {

int AnalysesFor(std::int32_t setting) {
    constexpr int kMostAnalyses = 64;
    if (setting > 0)
        return std::min<int>(setting, kMostAnalyses);
    return std::clamp(QThread::idealThreadCount(), 1, kMostAnalyses);
}

} // namespace cadmira
