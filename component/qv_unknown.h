// Codec-module component base: attachment to the host and logging through it.
#pragma once

#include <cstdint>

#include "component/zmk_unknown.h"

class CQVUnknown : public CZMKUnknown {
public:
    explicit CQVUnknown(IZMKUnknown* outer) : CZMKUnknown(outer) {}
    ~CQVUnknown() override;

    ComponentResult Initialize(IZMKUnknown* host) override;

    // Level 1 goes to the debug sink and the log object, any other level to the log object.
    void Log(uint32_t level, const char* text);
    // As Log, the host formats the text.
    void LogF(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int32_t ClearPropertyLock() { propertyLock_ = 0; return 0; }
    int32_t SetPropertyLock() { propertyLock_ = 1; return 0; }
    bool PropertyLocked() const { return propertyLock_ != 0; }
    // Creates the log object of an attached object anew.
    ComponentResult CreateLogObject();

    IZMKUnknown* Host() const { return host_; }
    HostDebugSink* DebugSink() const { return debugSink_; }
    HostLogObject* LogObject() const { return logObject_; }

private:
    HostDebugSink* debugSink_ = nullptr;
    HostLogObject* logObject_ = nullptr;
    uint8_t propertyLock_ = 0;
    IZMKUnknown* host_ = nullptr;  // borrowed
};
