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
    bool busy = false;               // a job runs, perhaps waiting for the user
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
        shared->busy = true;
        lock.unlock();
        Reply reply = job(*shared->store);
        job = nullptr;
        lock.lock();
        shared->busy = false;
        // Under the lock, so the owner cannot go between the test and the posting; its destruction
        // then drops what was posted.
        if (shared->owner && reply)
            QMetaObject::invokeMethod(shared->owner, std::move(reply), Qt::QueuedConnection);
    }
}

KeyStoreWorker::KeyStoreWorker(std::unique_ptr<KeyStore> store, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->store = std::move(store);
    m_shared->owner = this;
}

KeyStoreWorker::~KeyStoreWorker()
{
    bool busy = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
        m_shared->jobs.clear();
        busy = m_shared->busy;
        m_shared->wake.notify_all();
    }
    if (!m_thread.joinable())
        return;
    // An idle thread ends at once, and is waited for so that what it holds (the crypto library's
    // per-thread state) goes with it; one waiting for the user is left to finish alone.
    if (busy)
        m_thread.detach();
    else
        m_thread.join();
}

void KeyStoreWorker::start(Job job)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    if (!m_thread.joinable())
        m_thread = std::thread(serve, m_shared);
    m_shared->wake.notify_all();
}
