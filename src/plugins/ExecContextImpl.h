#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/NodeExecutionContext.h"
#include "plugins/VeskPluginApi.h"

// The host object behind one ExecContext table handed to a plugin node's callback: a copy of the
// node's execution context plus a text cache, so returned strings stay valid until the same pin
// or property is read again. Used by one thread at a time; it takes no lock.
class ExecContextImpl
{
public:
    // A listening context outlives the call that made it: the plugin uses it from its own thread
    // while the editor may change the flow, so it finds its node anew, under the flow's lock.
    explicit ExecContextImpl(const NodeExecutionContext& context, bool listening = false);
    ExecContextImpl(const ExecContextImpl&) = delete;
    ExecContextImpl& operator=(const ExecContextImpl&) = delete;

    const ExecContext* GetTable() const { return &m_Table; }
    const NodeExecutionContext& GetContext() const { return m_Context; }

private:
    static ExecContextImpl* From(const ExecContext* context);
    const char* Cache(const std::string& key, std::string value);
    std::string Input(const char* name) const;
    static std::string InputText(const ExecContext* context, const char* name);

    static const char* GetInput(const ExecContext* context, const char* name);
    static int64_t GetInputInt(const ExecContext* context, const char* name);
    static double GetInputDouble(const ExecContext* context, const char* name);
    static bool GetInputBool(const ExecContext* context, const char* name);
    static void SetOutput(const ExecContext* context, const char* name, const char* value);
    static void SetOutputInt(const ExecContext* context, const char* name, int64_t value);
    static void SetOutputDouble(const ExecContext* context, const char* name, double value);
    static void SetOutputBool(const ExecContext* context, const char* name, bool value);
    static const char* GetProperty(const ExecContext* context, const char* name);
    static void SetError(const ExecContext* context, const char* message);
    static void TriggerOutput(const ExecContext* context, const char* pin);
    static const HostServices* GetHostServices(const ExecContext* context);

    NodeExecutionContext m_Context;
    // Captured at creation: a listening context may outlive changes to the flow's node list.
    int32_t m_NodeId = -1;
    std::string m_FlowName; // for log lines: a firing must not touch a flow that may be gone
    bool m_Listening = false;
    ExecContext m_Table{};
    std::map<std::string, std::string> m_TextCache;
};
