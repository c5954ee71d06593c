#pragma once

// Shared by the executor's source files only: the frame machine's state and small helpers.

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Logger.h"
#include "engine/ExecutionChoice.h"
#include "engine/FlowExecutor.h"

class BaseNodeType;
class LoopNodeType;
struct NodeDefinition;

namespace flow_executor_detail
{
// Carries an exception out of node execution once its node has been recorded as failed, so that
// enclosing executions pass it on without recording it again.
class NodeExecutionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline bool DebugOn()
{
    return Logger::Instance().GetLevel() >= LogLevelDebug;
}

inline void LogFlowDebug(const std::string& message)
{
    Logger::Instance().LogFlow(LogLevelDebug, message);
}

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}

enum class FrameStage
{
    Dependencies,
    Run,
    Links,
    AfterLinks,
    Done,
};

struct FlowExecutor::BackgroundTask
{
    uint64_t serial = 0;
    const Flow* flow = nullptr;
    int32_t nodeId = 0;
    std::thread thread;
    bool done = false; // guarded by m_TaskMutex until the thread is joined
    BackgroundFinish finish;
};

// The links one frame follows, as indices into the flow's links: the few a node usually has are
// kept in place, so a frame costs no allocation for them.
class FlowExecutor::FollowList
{
public:
    size_t size() const { return m_Size; }
    const uint32_t* begin() const { return Data(); }
    const uint32_t* end() const { return Data() + m_Size; }
    uint32_t operator[](size_t index) const { return Data()[index]; }
    uint32_t& operator[](size_t index) { return Data()[index]; }
    void clear()
    {
        m_Size = 0;
        m_Heap.clear();
    }
    void push_back(uint32_t index)
    {
        if (m_Size < kInPlace)
            m_InPlace[m_Size] = index;
        else
        {
            if (m_Size == kInPlace)
                m_Heap.assign(m_InPlace, m_InPlace + kInPlace);
            m_Heap.push_back(index);
        }
        ++m_Size;
    }
    // Keeps the first `count` indices.
    void resize(size_t count)
    {
        if (count >= m_Size)
            return;
        if (m_Size > kInPlace && count <= kInPlace)
            std::copy(m_Heap.begin(), m_Heap.begin() + static_cast<ptrdiff_t>(count), m_InPlace);
        if (count > kInPlace)
            m_Heap.resize(count);
        else
            m_Heap.clear();
        m_Size = static_cast<uint32_t>(count);
    }

private:
    static constexpr uint32_t kInPlace = 3;
    // Up to kInPlace indices live in place; more live all on the heap.
    const uint32_t* Data() const { return m_Size > kInPlace ? m_Heap.data() : m_InPlace; }
    uint32_t* Data() { return m_Size > kInPlace ? m_Heap.data() : m_InPlace; }

    uint32_t m_InPlace[kInPlace] = {};
    uint32_t m_Size = 0;
    std::vector<uint32_t> m_Heap;
};

// One node execution in progress. Frames live in a FrameStack that is reused as the stack grows
// and shrinks, so their link lists keep their capacity across nodes and a deep chain never moves them.
struct FlowExecutor::Frame
{
    FlowNode* node = nullptr;
    std::shared_ptr<const NodeDefinition> definition;
    std::shared_ptr<BaseNodeType> handler;
    LoopNodeType* loop = nullptr;
    std::chrono::steady_clock::time_point start;
    std::vector<std::shared_ptr<BackgroundTask>> tasks;
    ExecutionChoice choice; // what the node chose for the links being followed
    FollowList follow;      // indices into the flow's links, in link-list order
    uint32_t cursor = 0;    // the next of `follow`
    FrameStage stage = FrameStage::Done;
    bool loopDoPass = false;
    bool loopLinks = false; // following a loop node's "Do" or "Continue" links
    bool tasksFinished = false;
    bool result = true;
};

// The frames of one ExecuteNode, in blocks that never move: a first small one for the usual short
// stack, then blocks of 64, so a deep chain allocates once per 64 nodes instead of once or twice
// per node.
class FlowExecutor::FrameStack
{
public:
    size_t size() const { return m_Size; }
    Frame& operator[](size_t index) { return At(index); }
    const Frame& operator[](size_t index) const { return const_cast<FrameStack*>(this)->At(index); }
    void emplace_back()
    {
        if (m_Size == Capacity())
            m_Blocks.push_back(std::make_unique<Frame[]>(m_Blocks.empty() ? kFirstBlockFrames : kBlockFrames));
        ++m_Size;
    }

private:
    static constexpr size_t kFirstBlockFrames = 4;
    static constexpr size_t kBlockFrames = 64;

    size_t Capacity() const { return m_Blocks.empty() ? 0 : kFirstBlockFrames + (m_Blocks.size() - 1) * kBlockFrames; }
    Frame& At(size_t index)
    {
        if (index < kFirstBlockFrames)
            return m_Blocks[0][index];
        index -= kFirstBlockFrames;
        return m_Blocks[1 + index / kBlockFrames][index % kBlockFrames];
    }

    std::vector<std::unique_ptr<Frame[]>> m_Blocks;
    size_t m_Size = 0;
};
