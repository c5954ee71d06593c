#include "core/BackgroundFlush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UniqueFd.h"
#include "support/TempDir.h"

// More flushes at once than there are helpers, some of which fail (a pipe cannot be flushed):
// each owner gets its own flush's answer, and none waits for ever.
TEST(BackgroundFlush, EveryFlushAnswersItsOwnerWhenMoreWaitThanThereAreHelpers)
{
    TempDir dir;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const UniqueFd pipeRead(pipeEnds[0]);
    const UniqueFd pipeWrite(pipeEnds[1]);
    constexpr int kOwners = 12;
    constexpr int kRounds = 20;
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> owners;
    for (int owner = 0; owner < kOwners; ++owner)
    {
        owners.emplace_back([&, owner] {
            const std::string path = (dir / ("file" + std::to_string(owner))).string();
            const UniqueFd file(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
            for (int round = 0; round < kRounds; ++round)
            {
                const bool failing = (owner + round) % 3 == 0;
                if (::write(file.Get(), "data", 4) != 4)
                    ++wrongAnswers;
                BackgroundFlush flush;
                flush.Start(failing ? pipeWrite.Get() : file.Get());
                if (flush.Wait() != (failing ? EINVAL : 0))
                    ++wrongAnswers;
                // Asking again gives the same answer.
                if (flush.Wait() != (failing ? EINVAL : 0))
                    ++wrongAnswers;
            }
        });
    }
    for (std::thread& owner : owners)
        owner.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
}
