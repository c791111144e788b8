/*
 * Test base for the sources page: SetUp installs an appearance, stops motion so animations land at
 * their end, freezes the frame clock on frameNow, builds a model from the harness and sets decimal
 * sizes, and TearDown undoes the first three. Sources are made through the model's icon service,
 * and recording() wires commands that append their name and the source id to calls.
 */
#pragma once

#include "base/ByteSize.h"
#include "fakes/FakeVolumeList.h"
#include "fakes/ModelHarness.h"
#include "look/Appearance.h"
#include "look/FrameTicker.h"
#include "look/Motion.h"
#include "model/AppModel.h"
#include "model/Source.h"
#include "sources/SourceCommands.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// A model on fakes for making sources, recording commands, animations at their end and a frozen frame clock.
class SourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        Motion::setSpeedFactor(0);
        // The clock reads frameNow through this on every call, so a test can move frame time by
        // assigning it.
        FrameTicker::shared().setClock([this] { return frameNow; });
        model = harness.make();
        // Sizes in the expectations are decimal; other tests may leave the binary base set.
        hv::ByteSize::setDefaultBase(1000);
    }
    void TearDown() override {
        Appearance::setCurrent(nullptr);
        Motion::setSpeedFactor(1);
        FrameTicker::shared().setClock({});
    }

    [[nodiscard]] std::shared_ptr<hv::Source> volume(const std::string& path, int64_t total = 0,
                                                     int64_t available = 0) const {
        // Every volume is labelled "Disk", the name the menu tests expect in their titles.
        return hv::Source::forVolume(hvtest::FakeVolumeList::volume(path, "Disk", total, available),
                                     *model->services().icons);
    }
    [[nodiscard]] std::shared_ptr<hv::Source> folder(const std::string& path) const {
        return hv::Source::forFolder(path, *model->services().icons);
    }

    // Commands that record "<command> <id>".
    [[nodiscard]] hv::SourceCommands recording() {
        hv::SourceCommands c;
        auto rec = [this](const char* name) {
            return [this, name](const std::string& id) { calls.push_back(std::string(name) + " " + id); };
        };
        c.scan = rec("scan");
        c.openReport = rec("openReport");
        c.cancelScan = rec("cancelScan");
        c.rescan = rec("rescan");
        c.rescanRestrictedAsAdmin = rec("rescanRestrictedAsAdmin");
        c.scanAsAdmin = rec("scanAsAdmin");
        c.forget = rec("forget");
        c.toggleFavorite = rec("toggleFavorite");
        c.reveal = rec("reveal");
        c.showInfo = rec("showInfo");
        // now follows the harness wall clock, the same clock the subtitle tests read.
        c.now = [this] { return harness.clock->wallNow(); };
        return c;
    }

    Appearance appearance;
    double frameNow = 100;
    hvtest::ModelHarness harness;
    std::unique_ptr<hv::AppModel> model;
    std::vector<std::string> calls;
};
