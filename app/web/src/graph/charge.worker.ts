// A helper of the layout worker: charges the share of a tick's notes it is sent and hands their
// velocities back.
import type { HelperAnswer } from "./chargeHelpers";
import { chargeWork, READY, type ChargeShare } from "./chargeSplit";

self.onmessage = (e: MessageEvent<ChargeShare>) => {
  const began = performance.now();
  const answer: HelperAnswer = chargeWork(e.data);
  answer.ms = performance.now() - began;
  (self as unknown as Worker).postMessage(answer, [answer.v.buffer]);
};
(self as unknown as Worker).postMessage(READY);
