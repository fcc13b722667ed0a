#include "viewer/frames/PictureLoader.h"

#include "picture/ImageIO.h"
#include "viewer/core/DisplayTurn.h"

#include <QMetaObject>
#include <exception>
#include <functional>

struct TPictureLoader::TJob {
    std::atomic<bool> Abort {false};
};

TPictureLoader::TPictureLoader(QObject* parent) : QObject(parent) { m_pool.setMaxThreadCount(1); }

TPictureLoader::~TPictureLoader()
{
    Abort();
    m_pool.waitForDone();
}

void TPictureLoader::Abort()
{
    if (m_job)
        m_job->Abort.store(true);
}

void TPictureLoader::Wait() { m_pool.waitForDone(); }

std::uint64_t TPictureLoader::Start(const TPictureRequest& request)
{
    Abort();
    m_job = std::make_shared<TJob>();
    const std::uint64_t generation = ++m_generation;
    m_busy = true;
    // What the worker tells goes back through the event queue and is dropped there when a newer
    // request has started meanwhile (or the loader is gone).
    auto post = [this, generation](std::function<void()> f) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, f = std::move(f)] {
                if (generation == m_generation)
                    f();
            },
            Qt::QueuedConnection);
    };
    m_pool.start([this, job = m_job, request, generation, post] {
        const int index = request.Index;
        TLoadOptions options;
        options.Abort = &job->Abort;
        options.OnProgress = [&](int percent) {
            post([this, generation, index, percent] { emit Progress(generation, index, percent); });
        };
        if (request.LivePreview)
            options.OnRowsTarget = [&](const QImage& bitmap) {
                post([this, generation, index, bitmap] { emit RowsTarget(generation, index, bitmap); });
            };
        QImage bitmap;
        bool ok = false;
        try {
            ok = LoadImageFile(request.Path, bitmap, options) && !job->Abort.load();
            if (ok && (request.Rotation != 0 || request.Flip || request.Mirror))
                bitmap = ApplyEntryTurn(bitmap, request.Rotation, request.Flip, request.Mirror);
            ok = ok && !bitmap.isNull() && !job->Abort.load();
        } catch (const std::exception&) {
            ok = false; // out of memory for a huge picture counts as unreadable
        }
        if (!ok)
            bitmap = QImage();
        post([this, generation, index, ok, bitmap] {
            m_busy = false;
            emit Finished(generation, index, ok, bitmap);
        });
    });
    return generation;
}
