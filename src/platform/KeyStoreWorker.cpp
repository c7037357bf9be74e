#include "platform/KeyStoreWorker.h"

#include "platform/KeyStore.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// What the worker thread and the owner share; the thread keeps it alive after the owner has gone.
struct KeyStoreWorker::Shared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::unique_ptr<KeyStore> store;
    KeyStoreWorker *owner = nullptr; // where replies go; null once the owner is gone
    bool running = false;            // a thread is there
};

void KeyStoreWorker::serve(const std::shared_ptr<Shared> &shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return !shared->jobs.empty() || !shared->owner; });
        if (!shared->owner)
            break;
        Job job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        lock.unlock();
        Reply reply = job(*shared->store);
        job = nullptr;
        lock.lock();
        // Under the lock, so the owner cannot go between the test and the posting; its destruction
        // then drops what was posted.
        if (shared->owner && reply)
            QMetaObject::invokeMethod(shared->owner, std::move(reply), Qt::QueuedConnection);
    }
    shared->running = false;
}

KeyStoreWorker::KeyStoreWorker(std::unique_ptr<KeyStore> store, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->store = std::move(store);
    m_shared->owner = this;
}

KeyStoreWorker::~KeyStoreWorker()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->jobs.clear();
    m_shared->wake.notify_all();
}

void KeyStoreWorker::start(Job job)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    if (!m_shared->running) {
        m_shared->running = true;
        std::thread(serve, m_shared).detach();
    }
    m_shared->wake.notify_all();
}
