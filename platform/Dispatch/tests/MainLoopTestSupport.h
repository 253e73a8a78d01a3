#pragma once
// A test on the main run loop under the manual clock: the loop idle when the test begins, and
// what the test left queued on it dropped when it ends.

#include <Dispatch/NSRunLoop.h>
#include <Foundation/ProcessClock.h>

#include <gtest/gtest.h>

#include <memory>

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProcessClock::useManualClock();
        loop = NSRunLoop::mainRunLoop();
        loop->runUntilIdle();
    }
    void TearDown() override {
        loop->removeAllPendingWork();
        ProcessClock::useSystemClock();
    }
    std::shared_ptr<NSRunLoop> loop;
};
