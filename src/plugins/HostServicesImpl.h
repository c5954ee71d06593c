#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/VeskPluginApi.h"

class ConfigManager;
class EnvironmentManager;

// The host services table handed to every plugin, and the object behind it: logging, background
// jobs on one worker thread, timers ticked on the UI thread, directories, capabilities, memory,
// environment variables, settings and the data helpers. Entries are plain C functions that reach
// the one live object through a process-wide pointer; without it they answer neutral values.
//
// Text the entries return through the string cache lives in a cache of the calling thread, so
// another thread's call never replaces (or frees) a string a plugin is still reading.
class HostServicesImpl
{
public:
    using SettingsProvider = std::function<std::string(const std::string& pluginId)>;
    using SteadyClockMs = std::function<int64_t()>;

    HostServicesImpl();
    ~HostServicesImpl();
    HostServicesImpl(const HostServicesImpl&) = delete;
    HostServicesImpl& operator=(const HostServicesImpl&) = delete;

    // Stores the directories and starts the job worker; call once.
    void Initialize(const std::string& cacheDir, const std::string& flowsDir, const std::string& pluginsDir);
    void SetPluginSettingsProvider(SettingsProvider provider);
    void SetCapability(const std::string& name, bool enabled);
    void SetFlowEnvironment(EnvironmentManager* environment) { m_FlowEnvironment.store(environment); }
    void SetAppEnvironment(EnvironmentManager* environment) { m_AppEnvironment.store(environment); }
    void SetAppSettings(ConfigManager* settings) { m_AppSettings.store(settings); }

    const HostServices* GetServices() const { return &m_Services; }
    static HostServicesImpl* GetInstance();

    // Runs the due timers; UI thread, once per frame.
    void TickTimers();
    // Stops and joins the worker, drops queued jobs and every timer. May run more than once.
    void Shutdown();
    // Drops the queued jobs and the timers a plugin created while it was the current plugin, and
    // waits for a job of its that is running: nothing of a plugin may run once its library is gone.
    void DropPluginWork(const std::string& pluginId);

    // Milliseconds of the clock timers are measured with; tests set their own.
    void SetSteadyClockForTesting(SteadyClockMs clock);

    // The string cache of the calling thread: stores the value under the key, returns its characters.
    static const char* CacheText(const std::string& key, std::string value);

private:
    struct Job
    {
        uint64_t id = 0;
        HostJobFn function = nullptr;
        void* userData = nullptr;
        HostJobDoneFn completion = nullptr;
        std::atomic<bool> done{false};
        std::atomic<bool> cancelled{false};
        bool success = false;
        std::string owner; // the plugin that was current when the job was submitted
    };
    struct Timer
    {
        uint64_t id = 0;
        uint32_t interval = 0;
        HostTimerFn callback = nullptr;
        void* userData = nullptr;
        int64_t lastRun = 0;
        std::string owner;
    };

    enum class EnvironmentKind
    {
        Flow,
        App,
    };
    static EnvironmentManager* Store(EnvironmentKind kind);
    static const char* ReadEnv(EnvironmentKind kind, const char* cachePrefix, const char* name);
    static bool HasEnv(EnvironmentKind kind, const char* name);
    static void WriteEnv(EnvironmentKind kind, const char* name, const char* value);
    static bool RemoveEnv(EnvironmentKind kind, const char* name);

    void WorkerLoop();
    int64_t NowMs() const;
    static void FillTable(HostServices& table);

    // The C entries.
    static void Log(int level, const char* message);
    static void Logf(int level, const char* format, ...);
    static uint64_t SubmitJob(HostJobFn job, void* userData, HostJobDoneFn done);
    static bool IsJobDone(uint64_t jobId);
    static void CancelJob(uint64_t jobId);
    static const char* GetPluginDataDir(const char* pluginId);
    static const char* GetCacheDir();
    static const char* GetFlowsDir();
    static bool HasCapability(const char* name);
    static void* Alloc(size_t size);
    static void Free(void* block);
    static uint64_t AddTimer(uint32_t intervalMs, HostTimerFn callback, void* userData);
    static void RemoveTimer(uint64_t timerId);
    static const char* GetEnv(const char* name);
    static bool HasFlowEnv(const char* name);
    static const char* GetFlowEnv(const char* name);
    static void SetFlowEnv(const char* name, const char* value);
    static bool RemoveFlowEnv(const char* name);
    static const char* GetAppEnv(const char* name);
    static bool HasAppEnv(const char* name);
    static void SetAppEnv(const char* name, const char* value);
    static bool RemoveAppEnv(const char* name);
    static const char* GetPluginSettings(const char* pluginId);
    static const char* GetAppSetting(const char* name);
    static const char* JsonGetValue(const char* json, const char* path);
    static const char* IniGet(const char* ini, const char* section, const char* key);

    std::thread m_Worker;
    std::deque<std::shared_ptr<Job>> m_JobQueue;
    std::map<uint64_t, std::shared_ptr<Job>> m_Jobs;
    std::mutex m_JobMutex;
    std::condition_variable m_JobCondition;
    std::condition_variable m_JobFinished;
    std::string m_RunningJobOwner; // under m_JobMutex; whose job the worker runs, if any
    bool m_JobRunning = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<uint64_t> m_NextJobId{1};

    std::map<uint64_t, Timer> m_Timers;
    std::mutex m_TimerMutex;
    // Held while due timers run (outside m_TimerMutex), so remove_timer from another thread
    // returns only once its timer can no longer be called; recursive for a callback removing one.
    std::recursive_mutex m_TickMutex;
    std::atomic<uint64_t> m_NextTimerId{1};
    SteadyClockMs m_Clock;

    std::string m_CacheDir;
    std::string m_FlowsDir;
    std::string m_PluginsDir;
    std::map<std::string, std::string> m_DataDirs;
    std::mutex m_DataDirMutex;
    std::map<std::string, bool> m_Capabilities;
    std::mutex m_CapabilityMutex;
    std::atomic<EnvironmentManager*> m_FlowEnvironment{nullptr};
    std::atomic<EnvironmentManager*> m_AppEnvironment{nullptr};
    std::atomic<ConfigManager*> m_AppSettings{nullptr};
    SettingsProvider m_SettingsProvider;
    std::mutex m_ProviderMutex;

    HostServices m_Services{};
};
