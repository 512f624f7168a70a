// The updater, process and credential components. Blocking calls run on each
// component's own serial worker and answer through the Reply from there.

#include "platform/components.h"

#include <memory>
#include <mutex>
#include <optional>

#include "platform/common/core.h"
#include "platform/common/worker.h"
#include "platform/credentials.h"
#include "platform/updater.h"

namespace quorvane::platform {
namespace {

using nlohmann::json;

std::string not_found(std::string_view component, std::string_view operation) {
  return "Command " + std::string(component) + "." + std::string(operation) + " not found";
}

// Queues `job` with the call's Reply; a worker that cannot start fails the call at once.
void run_queued(detail::SerialWorker& worker, Reply reply, std::function<void(Reply&)> job) {
  // Shared between the job and this function, so that a failed post still leaves a Reply here to
  // answer with.
  auto held = std::make_shared<Reply>(std::move(reply));
  auto queued = worker.post([held, job = std::move(job)] { job(*held); });
  if (!queued) held->err(queued.error().message);
}

// Updater ---------------------------------------------------------------------

struct UpdaterState {
  detail::SerialWorker worker;
  std::mutex mutex;
  // Guarded by `mutex`; empty until a check finds an update, and again after one that finds none.
  std::optional<updater::UpdateInfo> offer;  // what the last check answered
};

// Read afresh by both the check and the install, so the two work from the same host and key.
updater::UpdaterSettings current_settings() {
  updater::UpdaterSettings settings = updater::settings_for_this_build();
#if QUORVANE_TEST_BUILD
  // The end-to-end tests serve their own feed, signed with their own key.
  if (auto host = detail::test_option("test-update-host")) settings.host = *host;
  if (auto key = detail::test_option("test-update-pubkey")) settings.public_key = *key;
  if (auto ca = detail::test_option("test-update-ca")) settings.test_ca_file = *ca;
#endif
  return settings;
}

// Keys in the order the page's records list them.
nlohmann::ordered_json offer_json(const updater::UpdateInfo& info) {
  using ordered = nlohmann::ordered_json;
  // Both optional fields stay in the record as null when absent, so the page gets the same four
  // keys each time.
  return ordered{{"version", info.version},
                 {"currentVersion", info.current_version},
                 {"date", info.date ? ordered(*info.date) : ordered()},
                 {"body", info.notes ? ordered(*info.notes) : ordered()}};
}

// Has three outcomes: an error, null when there is no update, or the update's record. The offer is
// also kept in the state, where download_and_install picks it up.
void check(UpdaterState& state, Reply& reply) {
  auto offer = updater::check(current_settings());
  if (!offer) {
    reply.err(offer.error().message);
    return;
  }
  // Built before the offer is moved into the state below, since it reads the same object.
  nlohmann::ordered_json answer = *offer ? offer_json(**offer) : nlohmann::ordered_json();
  {
    std::lock_guard lock(state.mutex);
    // Finding no update clears an earlier offer, while a failed check has returned above and
    // leaves it in place.
    state.offer = std::move(*offer);
  }
  reply.ok(std::move(answer));
}

void download_and_install(UpdaterState& state, Reply& reply) {
  std::optional<updater::UpdateInfo> offer;
  {
    std::lock_guard lock(state.mutex);
    // Copied out so that the lock is not held through the download.
    offer = state.offer;
  }
  if (!offer) {
    reply.err("no update is on offer: check for updates first");
    return;
  }
  auto installed = updater::download_and_install(current_settings(), *offer);
  if (!installed) {
    reply.err(installed.error().message);
    return;
  }
  reply.ok(nullptr);
}

// Credentials -----------------------------------------------------------------

void store_secret(const json& secret, Reply& reply) {
  // get throws on anything but a string; the credentials handler checks the type before it queues
  // this.
  auto stored = credentials::store(secret.get<std::string>());
  stored ? reply.ok(nullptr) : reply.err(stored.error().message);
}

void read_secret(Reply& reply) {
  auto secret = credentials::read();
  if (!secret) {
    reply.err(secret.error().message);
    return;
  }
  // A missing secret is a success answered with null, so the page can tell it from a failed read.
  reply.ok(*secret ? json(**secret) : json());
}

void delete_secret(Reply& reply) {
  auto removed = credentials::remove();
  removed ? reply.ok(nullptr) : reply.err(removed.error().message);
}

}  // namespace

Component updater_component() {
  // The handler and each queued job share ownership, so the state outlives whichever of them goes
  // first.
  auto state = std::make_shared<UpdaterState>();
  return {"updater", [state](const AppHandle&, std::string_view operation, const json&, Reply& reply) {
            if (operation == "check") {
              run_queued(state->worker, std::move(reply), [state](Reply& r) { check(*state, r); });
            } else if (operation == "download_and_install") {
              run_queued(state->worker, std::move(reply), [state](Reply& r) { download_and_install(*state, r); });
            } else {
              reply.err(not_found("updater", operation));
            }
          }};
}

Component process_component() {
  return {"process", [](const AppHandle& app, std::string_view operation, const json& args, Reply& reply) {
            // Unlike the other two components, this one has no worker: its operations run directly
            // on the calling thread.
            const auto core = detail::Core::of(app);
            if (operation == "relaunch") {
              // The new process waits for this one to end before it opens the
              // page's data store; a failed start leaves this one running.
              if (auto started = updater::relaunch(updater::installed_program()); !started) {
                reply.err(started.error().message);
                return;
              }
              // The Reply goes along to backend_quit, so nothing here may answer it afterwards.
              detail::backend_quit(*core, 0, std::move(reply));
            } else if (operation == "exit") {
              // A missing code counts as 0. The check below turns down text and fractions, and
              // also 1.0, which is held as a floating-point number.
              const json code = args.value("code", json(0));
              if (!code.is_number_integer()) {
                reply.err("process.exit takes `code` as a whole number");
                return;
              }
              // Only the low eight bits are kept, giving 0 to 255: 256 becomes 0 and -1 becomes
              // 255.
              detail::backend_quit(*core, static_cast<int>(code.get<int64_t>() & 0xff), std::move(reply));
            } else {
              reply.err(not_found("process", operation));
            }
          }};
}

Component credentials_component() {
  // One worker serves all three operations, so they run one at a time, and a read queued after a
  // store sees its result.
  auto worker = std::make_shared<detail::SerialWorker>();
  return {"credentials", [worker](const AppHandle&, std::string_view operation, const json& args, Reply& reply) {
            if (operation == "store") {
              const auto secret = args.find("secret");
              // Checked before queuing, so a malformed call is answered at once and the job can
              // rely on having a string.
              if (secret == args.end() || !secret->is_string()) {
                reply.err("credentials.store takes `secret` as text");
                return;
              }
              // The job takes its own copy of the secret, because `args` is only a reference to
              // the caller's data and the job may run after this handler returns.
              run_queued(*worker, std::move(reply), [value = *secret](Reply& r) { store_secret(value, r); });
            } else if (operation == "read") {
              run_queued(*worker, std::move(reply), read_secret);
            } else if (operation == "delete") {
              run_queued(*worker, std::move(reply), delete_secret);
            } else {
              reply.err(not_found("credentials", operation));
            }
          }};
}

}  // namespace quorvane::platform
