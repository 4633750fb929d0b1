// A helper of the layout worker: builds the tick's tree from the notes it is sent, charges its
// share of them and hands their velocities back, with the notes' buffer. Its first shares are
// the layout worker's practice ones, answered the same way.
import type { HelperAnswer } from "./chargeHelpers";
import { REST, ShareCharger, type ChargeShare } from "./chargeSplit";

const charger = new ShareCharger();

self.onmessage = (e: MessageEvent<ChargeShare | typeof REST>) => {
  if (e.data === REST) return charger.rest();
  const began = performance.now();
  const answer: HelperAnswer = charger.charge(e.data);
  answer.built = charger.built;
  answer.ms = performance.now() - began - charger.built;
  answer.spare = e.data.notes.buffer;
  (self as unknown as Worker).postMessage(answer, [answer.v.buffer, answer.spare]);
};
