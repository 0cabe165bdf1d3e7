// A task that makes and scores a child, as the breeder hands it to a worker thread: it is given
// no generator, so a draw in it does not build. ARBO_DRAW_IN_TASK adds one, the way a draw that
// once read a hidden generator of the thread would have been written.
#include "engine/evolution/ARBO_RowBitsets.hpp"
#include "engine/evolution/ARBO_TreeCreature.hpp"
#include "engine/evolution/ARBO_TreeShape.hpp"

void makeAndScore(ARBO_TreeCreature& child, const ARBO_MutationLog& log, const ARBO_RowBitsets& rows) {
    child.applyMutations(log);
#ifdef ARBO_DRAW_IN_TASK
    child.mutate(1.0f);
    (void)arbo::rng::draw();
#endif
    child.assignFitness(rows, 1000);
}

int main() { return 0; }
