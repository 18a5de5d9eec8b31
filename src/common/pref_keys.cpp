#include "common/pref_keys.h"

namespace cb::keys {

std::string savedLevelForCurrentLevel(std::string_view currentLevel) {
    // Only the exact decimal texts "2" ... "34" name another level; " 2", "02", "2a" do not.
    if (currentLevel.empty() || currentLevel.size() > 2 || currentLevel.front() == '0') return savedLevel(1);
    int n = 0;
    for (char c : currentLevel) {
        if (c < '0' || c > '9') return savedLevel(1);
        n = n * 10 + (c - '0');
    }
    if (n < 2 || n > kLastLevel) return savedLevel(1);
    return savedLevel(n);
}

} // namespace cb::keys
