#pragma once
// A stand-in for the debugger's side of the core plug-in contract: program
// bytes by address, symbols, mapping-symbol items and the log, behind the
// nine host callbacks.
#include <QByteArray>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/CorePluginApi.h"

class ElfImage;

class FakeCoreHost {
public:
    static FakeCoreHost& Instance();

    void Clear();
    void AddBytes(uint64_t address, const QByteArray& bytes);
    void AddSymbol(uint64_t address, uint64_t size, const std::string& name);
    void AddItem(uint64_t address, const std::string& name);
    // A register of a call frame as the host would read it in that frame.
    void SetFrameReg(uint32_t frame, uint32_t reg, uint64_t value);
    // Segments, function symbols and mapping symbols of a program file.
    void LoadElf(const ElfImage& elf);

    const CORE_PLUGIN_HOST_API* Api() const { return &api_; }
    const std::vector<std::string>& Log() const { return log_; }

private:
    FakeCoreHost();
    static int GetItemRange(uint64_t address, const char** name, uint64_t* start, uint64_t* end);
    static int GetSymbolAt(uint64_t address, const char** name, uint64_t* start, uint64_t* end);
    static int ReadMem(uint64_t address, uint32_t length, uint8_t* destination);
    static int LogMessage(const char* text, int severity);
    static int ReadFrameReg(const uint32_t* frameNo, uint32_t reg, uint32_t unused, uint64_t* value);

    struct Symbol {
        uint64_t size;
        std::string name;
    };
    CORE_PLUGIN_HOST_API api_{};
    std::map<uint64_t, QByteArray> memory_;
    std::map<uint64_t, Symbol> symbols_;
    std::map<uint64_t, std::string> items_;
    std::vector<std::string> log_;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> frameRegs_;
};
