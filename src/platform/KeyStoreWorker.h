#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

class KeyStore;

// Runs the calls into a key store on a thread of their own, one job at a time in the order given, so
// that a store waiting for the user (the keyring's unlock prompt) never stops the main thread. A job
// returns what is to happen with its result; that runs on the thread that made the worker, never from
// within start(), and not at all once the worker is gone. Destroying the worker does not wait for a
// job that is still waiting for the user: that job finishes alone and its result is dropped.
class KeyStoreWorker : public QObject
{
    Q_OBJECT

public:
    using Reply = std::function<void()>;
    using Job = std::function<Reply(KeyStore &)>;

    explicit KeyStoreWorker(std::unique_ptr<KeyStore> store, QObject *parent = nullptr);
    ~KeyStoreWorker() override;

    void start(Job job);

private:
    struct Shared;
    // The worker thread's loop.
    static void serve(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread; // started with the first job
};
