// A helper of the layout worker: builds the tick's tree from the notes it is sent, charges its
// share of them and hands their velocities back. It practises on made-up shares before it says
// it is ready.
import type { HelperAnswer } from "./chargeHelpers";
import { practiceShare, READY, REST, ShareCharger, type ChargeShare } from "./chargeSplit";

type Port = { postMessage(message: unknown, transfer: Transferable[]): void };

const charger = new ShareCharger();

function answer(share: ChargeShare, to: Port): void {
  const began = performance.now();
  const a: HelperAnswer = charger.charge(share);
  a.built = charger.built;
  a.ms = performance.now() - began - charger.built;
  a.spare = share.notes.buffer;
  to.postMessage(a, [a.v.buffer, a.spare]);
}

// The practice goes the way of a real share: sent to the helper as a message, answered with its
// buffers handed off. Called directly, it left out two things the first real answer then did,
// each of which made the engine throw away the code optimised so far, so the next real share ran
// several times slower: the first buffer a thread hands off (compiled reads of typed arrays
// assume none ever was) and the first message a thread takes and sends.
const practice = new MessageChannel();
const kinds = [[false, false], [true, false], [false, true], [true, true]];
let left = kinds.length;
practice.port1.onmessage = (e: MessageEvent<ChargeShare>) => answer(e.data, practice.port1);
practice.port2.onmessage = () => {
  if (--left) return;
  practice.port1.close();
  charger.rest();
  self.onmessage = (e: MessageEvent<ChargeShare | typeof REST>) => (e.data === REST ? charger.rest() : answer(e.data, self as unknown as Port));
  (self as unknown as Worker).postMessage(READY);
};
for (const [three, spots] of kinds) {
  const share = practiceShare(3000, three, spots);
  practice.port2.postMessage(share, [share.notes.buffer]);
}
