#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace pelmora {

// The most worker threads a folder run starts by itself. Every worker holds a recording's
// per-frame levels and a block of samples, and past this many the disk, not the CPU, sets
// the pace. The batch command's --jobs may ask for more.
inline constexpr int DEFAULT_WORKERS_LIMIT = 16;

// The CPUs a cgroup v2 "cpu.max" file allows ("150000 100000" allows 2, rounded up);
// nothing when it sets no limit ("max 100000") or cannot be read as one.
std::optional<int> cpus_of_cpu_max(const QByteArray& text);

// The same for cgroup v1's cpu.cfs_quota_us and cpu.cfs_period_us (a quota of -1: no limit).
std::optional<int> cpus_of_cfs_quota(qint64 quota_us, qint64 period_us);

// The CPUs this process may run on: its CPU affinity mask (which taskset or a scheduler's
// slot narrows) and, on Linux, the CPU quota of its cgroup and every cgroup above it,
// whichever is smaller. At least 1.
int usable_cpus();

// The worker threads of a folder run when none is asked for: usable_cpus(), at most
// DEFAULT_WORKERS_LIMIT.
int default_workers();

} // namespace pelmora
