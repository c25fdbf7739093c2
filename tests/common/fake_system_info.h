// A machine described by the test: its processor, its display adapters and
// whether CUDA can be used, for the decoder choice.
#pragma once

#include "platform/kv_sysinfo.h"

#include <QList>
#include <QString>

#include <utility>

namespace kvtest {

class FakeSystemInfo : public kvplatform::SystemInfo {
public:
    FakeSystemInfo(QList<kvplatform::DisplayAdapter> adapters, bool cuda, QString cpu = "Test CPU @ 3.00GHz")
        : adapters(std::move(adapters)), cuda(cuda), cpu(std::move(cpu)) {}
    QString processorName() const override { return cpu; }
    QList<kvplatform::DisplayAdapter> displayAdapters() const override { return adapters; }
    bool cudaUsable() const override { return cuda; }

    QList<kvplatform::DisplayAdapter> adapters;
    bool cuda;
    QString cpu;
};

}  // namespace kvtest
