// One service for a suite's tests (the built-in catalog with posters), and
// per test a relay in front of it and a window on the relay.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>

#include <memory>

#include "desktop/ui/app.hpp"
#include "stage.hpp"

namespace lanto::desktop {

class StagedWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared_stage = new Stage; }
  static void TearDownTestSuite() {
    delete shared_stage;
    shared_stage = nullptr;
  }
  void TearDown() override {
    if (!app_) return;
    for (QDialog* d : app_->shell().findChildren<QDialog*>()) d->close();
    app_.reset();
  }
  // A new window on the relay, 1200 × 800 and shown.
  void open_window() {
    app_ = std::make_unique<App>(relay_->url());
    app_->shell().resize(1200, 800);
    app_->shell().show();
  }

  static inline Stage* shared_stage = nullptr;
  std::unique_ptr<Relay> relay_ = std::make_unique<Relay>(shared_stage->base());  // outlives app_
  std::unique_ptr<App> app_;
};

}  // namespace lanto::desktop
