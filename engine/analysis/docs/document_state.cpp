#include "document_state.h"

#include <new>

namespace av {

// No document reader is attached yet: the state holds nothing but marks the
// context's slot as taken.
struct DocumentState {
    int openDocument = 0;
};

DocumentState* CreateDocumentState(AvBuffer*) { return new (std::nothrow) DocumentState(); }
void FreeDocumentState(DocumentState* state) { delete state; }

}  // namespace av
