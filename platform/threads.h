// Starting, joining and rethrowing a few threads for one piece of work, for
// the walk and the sort alike. Called from one thread at a time; the jobs run
// on that thread and on threads of their own, all joined before it returns.
#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace treeclip::platform {

// Runs job(k) for every k in [0, jobs): job 0 on the calling thread, each
// other on a thread of its own; returns once all have been joined. An
// exception in a job is rethrown here then, the first one by job number.
//
// When the system has no more threads to give, notStarted(first) is called
// on the calling thread, before job 0, with the first job left without a
// thread; it returns whether the jobs from there on run on the calling
// thread after job 0 (work that must be done, say one slice of a sort) or
// not at all (work the jobs running share among themselves). It must not
// throw: the threads started are still running.
template <class Job, class NotStarted>
void runOnThreads(unsigned jobs, Job job, NotStarted notStarted) {
  if (jobs == 0) return;
  std::vector<std::exception_ptr> errors(jobs);
  const auto run = [&](unsigned k) {
    try {
      job(k);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  unsigned started = 1;
  bool runRestHere = false;
  try {
    for (; started < jobs; ++started) threads.emplace_back(run, started);
  } catch (...) {
    runRestHere = notStarted(started);
  }
  run(0);
  if (runRestHere) {
    for (unsigned k = started; k < jobs; ++k) run(k);
  }
  for (auto& thread : threads) thread.join();
  for (const auto& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace treeclip::platform
