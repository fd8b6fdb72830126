// PropLibBench.cpp: the cost of a property read, a write with and without a change handler, and a method call.
#include "platform/proplib/qxPropHandling.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

int Handler(int, int, const QxValRecord*, int, const QxValRecord* args, int)
{
    benchmark::DoNotOptimize(args[0].v.i);
    return 0;
}

int Method(int, int, const QxValRecord*, int, const QxValRecord* args, int argCount)
{
    return argCount > 0 ? args[0].v.i + 1 : 0;
}

// A tree like the driver's: a template list with 32 properties and a setting derived from it.
struct Tree {
    int listId = -1;
    QxHandle list = -1, plain = -1, handled = -1, method = -1, derivedProp = -1;

    Tree()
    {
        PropLibResetAll();
        PropLibCreateList(&listId, "Template", 0, 3, 1);
        int word = QXP_POS_APPEND;
        PropLibInsertList(1, listId, &word, 1);
        list = word;
        for (int k = 0; k < 32; ++k) {
            word = QXP_POS_APPEND;
            const std::string name = "P" + std::to_string(k);
            PropLibCreateProperty(listId, name.c_str(), QXP_TYPE_INT, 1, 7, nullptr, &word, 1);
            if (k == 16) plain = word;
            if (k == 17) handled = word;
        }
        word = QXP_POS_APPEND;
        PropLibCreateMethod(listId, "Changed@ii", Handler, nullptr, 0, 1, &word, 1);
        PropLibAttachChangeHandler(handled, word, 0, 1);
        word = QXP_POS_APPEND;
        PropLibCreateMethod(listId, "Call@ii", Method, nullptr, 0, 1, &word, 1);
        method = word;
        int derived = -1;
        PropLibCreateDerivedList(&derived, listId, "Setting", 1);
        word = QXP_POS_APPEND;
        PropLibInsertList(1, derived, &word, 1);
        derivedProp = (derived << 16) | (plain & 0xFFFF);
    }
    ~Tree() { PropLibResetAll(); }
};

// A read of one int value; `which` picks a value of the template or the same value through the derived list.
void BM_Read(benchmark::State& state, QxHandle Tree::*which)
{
    Tree t;
    QxValSlot slot{};
    QxValBlock blk{QXP_TYPE_INT, 0, 1, &slot};
    for (auto _ : state) {
        PropLibReadValues(t.*which, &blk, 0, 1);
        benchmark::DoNotOptimize(slot.i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Read, Plain, &Tree::plain);
BENCHMARK_CAPTURE(BM_Read, ThroughDerivedList, &Tree::derivedProp);

// A write that really changes the value, of a property without or with a change handler.
void BM_Write(benchmark::State& state, QxHandle Tree::*which)
{
    Tree t;
    QxValSlot slot{};
    QxValBlock blk{QXP_TYPE_INT, 0, 1, &slot};
    int v = 0;
    for (auto _ : state) {
        slot.i = ++v;
        PropLibWriteValues(t.*which, &blk, 0, QXP_WRITE_VALUES, nullptr, 0, 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Write, NoHandler, &Tree::plain);
BENCHMARK_CAPTURE(BM_Write, WithHandler, &Tree::handled);

void BM_CallMethod(benchmark::State& state)
{
    Tree t;
    QxValRecord arg{};
    arg.type = QXP_TYPE_INT;
    int result = 0;
    for (auto _ : state) {
        arg.v.i = result;
        PropLibCallMethod(t.method, &arg, 1, &result, 1);
    }
    benchmark::DoNotOptimize(result);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallMethod);

// The same call from several threads at once, each calling the one method of a tree the first thread builds (a
// call finds a method its thread has called before without the data lock); items per second of all threads.
void BM_CallMethodThreads(benchmark::State& state)
{
    static std::unique_ptr<Tree> tree;
    if (state.thread_index() == 0) tree = std::make_unique<Tree>();
    QxValRecord arg{};
    arg.type = QXP_TYPE_INT;
    int result = 0;
    for (auto _ : state) {
        arg.v.i = result;
        PropLibCallMethod(tree->method, &arg, 1, &result, 1);
    }
    benchmark::DoNotOptimize(result);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) tree.reset();
}
BENCHMARK(BM_CallMethodThreads)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
