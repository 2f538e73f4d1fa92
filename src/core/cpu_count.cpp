#include "core/cpu_count.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace pelmora {

std::optional<int> cpus_of_cfs_quota(qint64 quota_us, qint64 period_us) {
    if (quota_us <= 0 || period_us <= 0) return std::nullopt;
    return int(std::max<qint64>(1, (quota_us + period_us - 1) / period_us));
}

std::optional<int> cpus_of_cpu_max(const QByteArray& text) {
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.isEmpty() || fields[0] == "max") return std::nullopt;
    bool ok_quota = false, ok_period = true;
    const qint64 quota = fields[0].toLongLong(&ok_quota);
    // The period may be left out; the kernel's default is 100 ms.
    const qint64 period = fields.size() > 1 ? fields[1].toLongLong(&ok_period) : 100000;
    if (!ok_quota || !ok_period) return std::nullopt;
    return cpus_of_cfs_quota(quota, period);
}

namespace {

#ifdef __linux__
// The files /proc and /sys give are small and never block.
std::optional<QByteArray> read_small(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.read(4096);
}

void narrow(std::optional<int>& limit, std::optional<int> found) {
    if (found) limit = limit ? std::min(*limit, *found) : *found;
}

// The quotas of the process's cgroups, from its own cgroup up to the root: a parent's
// quota binds its children too. Inside a container the cgroup named in /proc may not be
// visible under its full path; the mounted root is then the container's own cgroup.
std::optional<int> cgroup_cpu_limit() {
    const auto table = read_small(QStringLiteral("/proc/self/cgroup"));
    if (!table) return std::nullopt;
    std::optional<int> limit;
    for (const QByteArray& line : table->split('\n')) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3) continue;
        const QByteArray& controllers = parts[1];
        QString path = QString::fromUtf8(parts.mid(2).join(':'));
        const bool v2 = parts[0] == "0" && controllers.isEmpty();
        const bool v1 = controllers.split(',').contains("cpu");
        if (!v2 && !v1) continue;
        const QStringList roots =
            v2 ? QStringList{QStringLiteral("/sys/fs/cgroup"), QStringLiteral("/sys/fs/cgroup/unified")}
               : QStringList{QStringLiteral("/sys/fs/cgroup/cpu"),
                             QStringLiteral("/sys/fs/cgroup/cpu,cpuacct")};
        for (const QString& root : roots) {
            for (QString p = path;; p = p.left(std::max<qsizetype>(0, p.lastIndexOf(QLatin1Char('/'))))) {
                const QString dir = root + p;
                if (v2) {
                    if (const auto max = read_small(dir + QStringLiteral("/cpu.max")))
                        narrow(limit, cpus_of_cpu_max(*max));
                } else {
                    const auto quota = read_small(dir + QStringLiteral("/cpu.cfs_quota_us"));
                    const auto period = read_small(dir + QStringLiteral("/cpu.cfs_period_us"));
                    if (quota && period)
                        narrow(limit, cpus_of_cfs_quota(quota->trimmed().toLongLong(),
                                                        period->trimmed().toLongLong()));
                }
                if (p.isEmpty() || p == QLatin1String("/")) break;
            }
        }
    }
    return limit;
}
#endif

} // namespace

int usable_cpus() {
    int cpus = int(std::thread::hardware_concurrency());
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
    if (const auto quota = cgroup_cpu_limit()) cpus = std::min(cpus, *quota);
#endif
    return std::max(1, cpus);
}

int default_workers() {
    return std::min(usable_cpus(), DEFAULT_WORKERS_LIMIT);
}

} // namespace pelmora
