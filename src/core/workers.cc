#include "core/workers.h"

namespace pq {

worker_pool::worker_pool() {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_cond_init(&work_ready_, nullptr);
  pthread_cond_init(&work_done_, nullptr);
}

worker_pool::~worker_pool() {
  pthread_mutex_lock(&mutex_);
  stopping_ = true;
  pthread_cond_broadcast(&work_ready_);
  pthread_mutex_unlock(&mutex_);
  for (std::size_t t = 0; t < thread_count_; ++t) pthread_join(handles_[t], nullptr);
  pthread_cond_destroy(&work_done_);
  pthread_cond_destroy(&work_ready_);
  pthread_mutex_destroy(&mutex_);
}

pq_status worker_pool::create(int threads, owned_object<worker_pool> *pool) {
  if (threads < 0) return PQ_ERR_INVALID_ARGUMENT;
  owned_object<worker_pool> made = allocate_object<worker_pool>();
  if (!made) return PQ_ERR_NO_MEMORY;
  const std::size_t wanted = static_cast<std::size_t>(threads);
  if (wanted > 0) {
    made->handles_ = allocate_array<pthread_t>(wanted);
    if (!made->handles_) return PQ_ERR_NO_MEMORY;
    for (std::size_t t = 0; t < wanted; ++t) {
      if (pthread_create(&made->handles_[t], nullptr, worker_main, made.get()) != 0) {
        return PQ_ERR_NO_MEMORY;  // the destructor joins those started
      }
      made->thread_count_ = t + 1;
    }
  }
  *pool = std::move(made);
  return PQ_OK;
}

bool worker_pool::take_index(std::size_t generation, std::size_t *index) {
  // Called with mutex_ held.
  if (generation_ != generation || next_index_ >= count_) return false;
  *index = next_index_++;
  return true;
}

void worker_pool::work_on(std::size_t generation) {
  // Called with mutex_ held; returns with it held.
  std::size_t index = 0;
  while (take_index(generation, &index)) {
    const task_function task = task_;
    void *const context = context_;
    pthread_mutex_unlock(&mutex_);
    task(context, index);
    pthread_mutex_lock(&mutex_);
    if (--unfinished_ == 0) pthread_cond_broadcast(&work_done_);
  }
}

void *worker_pool::worker_main(void *self) {
  worker_pool &pool = *static_cast<worker_pool *>(self);
  pthread_mutex_lock(&pool.mutex_);
  std::size_t seen = pool.generation_;
  for (;;) {
    while (!pool.stopping_ && pool.generation_ == seen) {
      pthread_cond_wait(&pool.work_ready_, &pool.mutex_);
    }
    if (pool.stopping_) break;
    seen = pool.generation_;
    pool.work_on(seen);
  }
  pthread_mutex_unlock(&pool.mutex_);
  return nullptr;
}

void worker_pool::run(std::size_t count, task_function task, void *context) {
  if (count == 0) return;
  if (thread_count_ == 0 || count == 1) {
    for (std::size_t i = 0; i < count; ++i) task(context, i);
    return;
  }
  pthread_mutex_lock(&mutex_);
  const std::size_t generation = ++generation_;
  task_ = task;
  context_ = context;
  count_ = count;
  next_index_ = 0;
  unfinished_ = count;
  pthread_cond_broadcast(&work_ready_);
  work_on(generation);
  while (unfinished_ != 0) pthread_cond_wait(&work_done_, &mutex_);
  pthread_mutex_unlock(&mutex_);
}

pq_status run_parts(worker_pool *pool, std::size_t parts, worker_pool::task_function task,
                    void *context, const pq_status *statuses, std::size_t status_count) {
  if (pool != nullptr) {
    pool->run(parts, task, context);
  } else {
    for (std::size_t p = 0; p < parts; ++p) task(context, p);
  }
  for (std::size_t i = 0; i < status_count; ++i) {
    if (statuses[i] != PQ_OK) return statuses[i];
  }
  return PQ_OK;
}

}  // namespace pq
