// Work beside the caller's thread, finished in order: the caller fills jobs one after another
// and submits them; Work runs on any of the pipeline's threads (several jobs at once), Finish on
// one thread at a time in the order the jobs were submitted. So a program whose output is
// written in Finish writes the same bytes whatever the number of threads.
//
// With one thread nothing is started: Submit runs Work and Finish on the caller's thread. With
// N > 1, N - 1 threads run beside the caller; a thread that completes the next job in order
// finishes it (and any later ones already done), so no thread waits for another's work. At most
// a few jobs per thread are in flight: Take waits for one to be finished, which bounds memory.
//
// An exception from Work or Finish (an allocation that fails) ends the pipeline as a failed
// Finish does, at that job's turn: error() says "out of memory" or the exception's text. The
// threads themselves allocate
// nothing (the slots for finished jobs and spare ones are made at construction), so running out
// of memory never ends the process from one of them.
#ifndef QUENVER_TOOLS_ORDERED_PIPELINE_H
#define QUENVER_TOOLS_ORDERED_PIPELINE_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quenver::tools {

template <class Job>
class OrderedPipeline {
public:
    using Work = std::function<void(Job&)>;
    // False (and the reason) stops the pipeline: later jobs are neither worked on nor finished.
    using Finish = std::function<bool(Job&, std::string*)>;

    OrderedPipeline(int threads, Work work, Finish finish)
        : work_(std::move(work)),
          finish_(std::move(finish)),
          limit_(threads < 2 ? 1 : 2 * threads),
          done_(limit_),
          thrown_(limit_) {
        spare_.reserve(std::size_t(limit_));
        for (int i = 1; i < threads; ++i) {
            try {
                threads_.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break;  // fewer threads than asked for: the same output, later
            }
        }
    }

    ~OrderedPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            std::string abandoned = "abandoned";
            if (finished_ != submitted_) Fail(&abandoned);
        }
        workReady_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // A job to fill: an earlier one with its buffers, or a new one. Waits while the jobs in
    // flight reach the bound.
    std::unique_ptr<Job> Take() {
        std::unique_lock<std::mutex> lock(mutex_);
        slotFree_.wait(lock, [this] { return outstanding_ < limit_; });
        ++outstanding_;
        if (spare_.empty()) return std::make_unique<Job>();
        std::unique_ptr<Job> job = std::move(spare_.back());
        spare_.pop_back();
        return job;
    }

    // Queues a filled job (from Take). False once the pipeline has failed.
    bool Submit(std::unique_ptr<Job> job) {
        if (threads_.empty()) {
            std::string error;
            bool ok = !failed_;
            if (ok)
                ok = Guard(
                    [&] {
                        work_(*job);
                        return finish_(*job, &error);
                    },
                    &error);
            if (!ok) Fail(&error);
            Recycle(std::move(job));
            ++finished_;
            ++submitted_;
            return !failed_;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back(submitted_++, std::move(job));
        }
        workReady_.notify_one();
        std::lock_guard<std::mutex> lock(mutex_);
        return !failed_;
    }

    // Waits until every submitted job is finished. False when one failed.
    bool Drain() {
        std::unique_lock<std::mutex> lock(mutex_);
        slotFree_.wait(lock, [this] { return finished_ == submitted_; });
        return !failed_;
    }

    // Why the pipeline failed; empty while it has not. Read after Drain or a false Submit.
    std::string error() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    template <class F>
    static bool Guard(F&& f, std::string* error) {
        try {
            return f();
        } catch (const std::bad_alloc&) {
            *error = "out of memory";  // short enough to need no allocation
        } catch (const std::exception& e) {
            try {
                *error = e.what();
            } catch (const std::bad_alloc&) {
                *error = "out of memory";
            }
        }
        return false;
    }

    void Fail(std::string* error) {
        if (failed_) return;
        failed_ = true;
        error_.swap(*error);  // no copy, so no allocation
    }

    void Recycle(std::unique_ptr<Job> job) {
        spare_.push_back(std::move(job));
        --outstanding_;
    }

    void Serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            workReady_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            const long sequence = queue_.front().first;
            std::unique_ptr<Job> job = std::move(queue_.front().second);
            queue_.pop_front();
            // What Work throws is kept with the job and thrown again at its turn to finish, so the
            // jobs finished before a failure are the same whatever the threads.
            std::exception_ptr thrown;
            if (!failed_) {
                lock.unlock();
                try {
                    work_(*job);
                } catch (...) {
                    thrown = std::current_exception();
                }
                lock.lock();
            }
            // At most limit_ jobs are in flight, numbered from finished_ on: each has its slot.
            done_[std::size_t(sequence % limit_)] = std::move(job);
            thrown_[std::size_t(sequence % limit_)] = thrown;
            if (finishing_) continue;  // the thread finishing now takes this one in turn
            finishing_ = true;
            while (done_[std::size_t(finished_ % limit_)] != nullptr) {
                std::unique_ptr<Job> next = std::move(done_[std::size_t(finished_ % limit_)]);
                std::exception_ptr thrownByWork = std::move(thrown_[std::size_t(finished_ % limit_)]);
                if (!failed_) {
                    lock.unlock();
                    std::string error;
                    const bool ok = Guard(
                        [&] {
                            if (thrownByWork) std::rethrow_exception(thrownByWork);
                            return finish_(*next, &error);
                        },
                        &error);
                    lock.lock();
                    if (!ok) Fail(&error);
                }
                Recycle(std::move(next));
                ++finished_;
                slotFree_.notify_all();
            }
            finishing_ = false;
        }
    }

    Work work_;
    Finish finish_;
    const long limit_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable slotFree_;
    std::deque<std::pair<long, std::unique_ptr<Job>>> queue_;
    std::vector<std::unique_ptr<Job>> done_;  // worked-on jobs waiting for their turn, by number
    std::vector<std::exception_ptr> thrown_;  // what their Work threw
    std::vector<std::unique_ptr<Job>> spare_;
    long outstanding_ = 0;
    long submitted_ = 0;
    long finished_ = 0;
    bool finishing_ = false;
    bool stop_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace quenver::tools

#endif
