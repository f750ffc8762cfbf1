/*
 * Connects a component to its host and passes its log text to up to two host objects. Initialize
 * asks the host for a debug sink, stores the host and calls CreateLogObject, which gets a factory
 * from the host and has it create the log object. Log and LogF then write to whichever of the two
 * exists. Both are counted references released on destruction, while the host is only borrowed.
 */
#include "component/qv_unknown.h"

#include <cstdarg>

CQVUnknown::~CQVUnknown() {
    if (logObject_) logObject_->Release();
    if (debugSink_) debugSink_->Release();
    logObject_ = nullptr;
    debugSink_ = nullptr;
}

ComponentResult CQVUnknown::Initialize(IZMKUnknown* host) {
    if (debugSink_) {
        debugSink_->Release();
        debugSink_ = nullptr;
    }
    if (!host) return kZmkNullPointer;
    ComponentResult result =
        host->QueryInterface(IID_HostDebugSink, reinterpret_cast<void**>(&debugSink_));
    // CreateLogObject works from host_, so this assignment has to come first.
    host_ = host;
    // Without a component factory the object logs to the debug sink alone.
    if (CreateLogObject() == kZmkNullPointer) return kZmkNullPointer;
    // Other failures of CreateLogObject are dropped; the answer is that of the sink query.
    return result;
}

// Answers the factory query's failure, kZmkNullPointer for a factory query that succeeded
// without an interface, else the creation's result.
ComponentResult CQVUnknown::CreateLogObject() {
    if (!host_) return kZmkInvalidArgument;
    HostComponentFactory* factory = nullptr;
    ComponentResult r = host_->QueryInterface(IID_HostComponentFactory,
                                              reinterpret_cast<void**>(&factory));
    if (r != kZmkOk) {
        if (factory) factory->Release();
        return r;
    }
    if (!factory) return kZmkNullPointer;
    if (logObject_) {
        logObject_->Release();
        logObject_ = nullptr;
    }
    r = factory->CreateInstance(CLSID_HostLogObject, nullptr, IID_HostLogObject,
                                reinterpret_cast<void**>(&logObject_));
    if (r != kZmkOk && logObject_) {
        logObject_->Release();
        logObject_ = nullptr;
    }
    factory->Release();
    return r;
}

void CQVUnknown::Log(uint32_t level, const char* text) {
    if (debugSink_ && level == 1) debugSink_->Write(level, text);
    if (logObject_) logObject_->Write(level, text);
}

void CQVUnknown::LogF(uint32_t level, const char* format, ...) {
    if (debugSink_ && level == 1) {
        va_list args;
        va_start(args, format);
        debugSink_->WriteFormatted(level, format, args);
        va_end(args);
    }
    if (logObject_) {
        // Each target gets its own va_start, because formatting uses up the argument list.
        va_list args;
        va_start(args, format);
        logObject_->WriteFormatted(level, format, args);
        va_end(args);
    }
}
