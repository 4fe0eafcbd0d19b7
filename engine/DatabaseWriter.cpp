#include "DatabaseWriter.h"

#include <algorithm>

#include "CameraDatabase.h"

namespace cx {

DatabaseWriter::DatabaseWriter(OpenDatabase open, Post post, std::function<void()> writesLost, size_t limit)
    : open_(std::move(open)), post_(std::move(post)), writesLost_(std::move(writesLost)),
      limit_(std::max<size_t>(limit, 1))
{
    thread_ = std::thread([this] { runThread(); });
}

DatabaseWriter::~DatabaseWriter()
{
    {
        std::lock_guard lock(lock_);
        quit_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void DatabaseWriter::startEvent(uint64_t token, MotionEvent event, std::function<void(bool)> done)
{
    write(Kind::EventStart,
          [this, token, event = std::move(event)](CameraDatabase& db) {
              const std::optional<int64_t> id = db.addMotionEvent(event);
              if (id) ids_[token] = *id;
              return id.has_value();
          },
          std::move(done));
}

void DatabaseWriter::updateEvent(uint64_t token, int64_t endMs, double peakShare)
{
    write(Kind::EventUpdate, [this, token, endMs, peakShare](CameraDatabase& db) {
        const auto id = ids_.find(token);
        return id != ids_.end() && db.completeMotionEvent(id->second, endMs, peakShare);
    });
}

void DatabaseWriter::endEvent(uint64_t token, int64_t endMs, double peakShare, std::function<void(bool)> done)
{
    write(Kind::EventEnd,
          [this, token, endMs, peakShare](CameraDatabase& db) {
              const auto id = ids_.find(token);
              // Its start was not stored (refused, or dropped from a full queue).
              if (id == ids_.end()) return false;
              const bool stored = db.completeMotionEvent(id->second, endMs, peakShare);
              ids_.erase(id);
              return stored;
          },
          std::move(done));
}

void DatabaseWriter::write(Kind kind, std::function<bool(CameraDatabase&)> run, std::function<void(bool)> done)
{
    push(Item{kind, std::move(run), std::move(done)});
}

void DatabaseWriter::push(Item item)
{
    std::function<void(bool)> droppedDone;
    bool tell = false;
    {
        std::lock_guard lock(lock_);
        if (quit_) return;
        if (queue_.size() >= limit_) {
            // An intermediate update is superseded by its event's end anyway.
            auto victim = std::find_if(queue_.begin(), queue_.end(),
                                       [](const Item& i) { return i.kind == Kind::EventUpdate; });
            // A camera row goes last: someone waits for its answer.
            if (victim == queue_.end())
                victim = std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.kind != Kind::CameraRow; });
            if (victim == queue_.end()) victim = queue_.begin();
            droppedDone = std::move(victim->done);
            queue_.erase(victim);
            tell = !lossTold_;
            lossTold_ = true;
        }
        queue_.push_back(std::move(item));
    }
    wake_.notify_all();
    if (droppedDone) post_([d = std::move(droppedDone)] { d(false); });
    if (tell && writesLost_) writesLost_();
}

bool DatabaseWriter::drain(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(lock_);
    return wake_.wait_until(lock, deadline, [this] { return queue_.empty() && !busy_; });
}

size_t DatabaseWriter::waiting() const
{
    std::lock_guard lock(lock_);
    return queue_.size();
}

void DatabaseWriter::setBeforeWrite(std::function<void()> hook)
{
    std::lock_guard lock(lock_);
    beforeWrite_ = std::move(hook);
}

void DatabaseWriter::runThread()
{
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) break;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const std::function<void()> before = beforeWrite_;
        lock.unlock();
        if (before) before();
        if (!database_) database_ = open_();
        const bool stored = item.run(*database_);
        if (item.done) post_([done = std::move(item.done), stored] { done(stored); });
        lock.lock();
        busy_ = false;
        if (queue_.empty()) lossTold_ = false;  // a later loss is a new episode
        wake_.notify_all();
    }
    lock.unlock();
    database_.reset();  // the connection closes on the thread that used it
}

}  // namespace cx
